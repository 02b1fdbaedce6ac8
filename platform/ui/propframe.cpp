// The property frame: a GTK dialog with one notebook tab per property page, run inside the
// suite's own message loop (as MessageBox is), so the program's windows keep working while the
// user edits.
// Our headers first: GLib defines TRUE and FALSE as macros.
#include "platform/ui/propframe.h"

#include "platform/com/combase.h"
#include "platform/ui/native_window.h"
#include "platform/ui/ui_internal.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using namespace ui_detail;

namespace {

// The class of the message-only windows whose handles pages receive in Activate.
constexpr char kPageClass[] = "SuitePropertyPageWindow";

// One slider or check box. While quiet is nonzero, on_change is held back so values set by the
// program are not reported. step is used only by sliders.
struct Control {
  GtkWidget* widget = nullptr;  // GtkScale or GtkCheckButton
  GtkWidget* value_label = nullptr;
  PropertyControlChanged on_change;
  int quiet = 0;
  int step = 1;
};

// The grid in a page's notebook tab. rows is the next free grid row. Signal handlers hold raw
// pointers to the Control objects owned by the controls map.
struct PageWindow {
  GtkWidget* grid = nullptr;
  int rows = 0;
  std::map<int, std::unique_ptr<Control>> controls;
};

// Entries are added when a page window is created and erased before that window is destroyed in
// ReleasePages.
std::map<HWND, PageWindow>& PageWindows() {
  static std::map<HWND, PageWindow> windows;
  return windows;
}

PageWindow* PageOf(HWND hwnd) {
  auto it = PageWindows().find(hwnd);
  return it == PageWindows().end() ? nullptr : &it->second;
}

Control* ControlOf(HWND page, int id) {
  PageWindow* p = PageOf(page);
  if (!p) return nullptr;
  auto it = p->controls.find(id);
  return it == p->controls.end() ? nullptr : it->second.get();
}

// Registers the class once. A failed registration is tried again on the next call, because
// registered stays false.
bool EnsurePageClass() {
  static bool registered = false;
  if (registered) return true;
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = kPageClass;
  registered = RegisterClass(&wc) != 0;
  return registered;
}

// The frame's side of each page: tells the frame when the page turns dirty or clean.
class PageSite final : public IPropertyPageSite {
 public:
  // The reference count starts at 1, held by the frame's Page entry until ReleasePages.
  PageSite(LCID lcid, std::function<void()> changed) : m_lcid(lcid), m_changed(std::move(changed)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IPropertyPageSite) {
      *ppv = static_cast<IPropertyPageSite*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_ref; }
  ULONG Release() override {
    ULONG n = --m_ref;
    if (n == 0) delete this;
    return n;
  }
  // The flags are ignored: the callback asks every active page again whether it is dirty.
  HRESULT OnStatusChange(DWORD) override {
    if (m_changed) m_changed();
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = m_lcid;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
  // The frame is closing: later status changes go nowhere.
  void Detach() { m_changed = nullptr; }

 private:
  std::atomic<ULONG> m_ref{1};
  LCID m_lcid;
  std::function<void()> m_changed;
};

// Only pages whose Activate succeeded are asked about dirtiness, applied and deactivated.
struct Page {
  IPropertyPage* page = nullptr;
  PageSite* site = nullptr;
  HWND window = nullptr;
  bool active = false;
};

// done ends the modal loop. ok is true only after OK. apply is cleared after the loop so late
// status changes leave the button alone.
struct Frame {
  GtkWidget* dialog = nullptr;
  GtkWidget* apply = nullptr;
  std::vector<Page> pages;
  bool done = false;
  bool ok = false;
};

bool AnyDirty(const Frame& f) {
  return std::any_of(f.pages.begin(), f.pages.end(),
                     [](const Page& p) { return p.active && p.page->IsPageDirty() == S_OK; });
}

// Dirtiness is checked again after applying, so a page still dirty after Apply keeps the button
// enabled.
void ApplyDirty(Frame& f) {
  for (Page& p : f.pages)
    if (p.active && p.page->IsPageDirty() == S_OK) p.page->Apply();
  gtk_widget_set_sensitive(f.apply, AnyDirty(f) ? TRUE : FALSE);
}

// size is left unchanged when GetPageInfo fails. info starts zeroed, so the frees below see null
// pointers in that case.
std::string Title(IPropertyPage* page, SIZEL* size) {
  PROPPAGEINFO info{};
  info.cb = sizeof info;
  std::string title;
  if (SUCCEEDED(page->GetPageInfo(&info))) {
    if (info.pszTitle) title = info.pszTitle;
    *size = info.size;
  }
  CoTaskMemFree(info.pszTitle);
  CoTaskMemFree(info.pszDocString);
  CoTaskMemFree(info.pszHelpFile);
  return title;
}

// Each page is taken down in this order: deactivated if active, objects dropped, site dropped,
// released. Its site is then detached and released. Its window is removed from the lookup before
// it is destroyed, so control calls on that handle fail from then on. This serves both a failed
// creation and the closed frame.
void ReleasePages(Frame& f) {
  for (Page& p : f.pages) {
    if (p.active) p.page->Deactivate();
    p.page->SetObjects(0, nullptr);
    p.page->SetPageSite(nullptr);
    p.page->Release();
    if (p.site) {
      p.site->Detach();
      p.site->Release();
    }
    if (p.window) {
      PageWindows().erase(p.window);
      DestroyWindow(p.window);
    }
  }
  f.pages.clear();
}

// Styles for the classes given to the dialog, page grids, slider captions and value labels.
const char* const kCss =
    ".suite-propframe notebook > stack { padding: 0; }"
    ".suite-propframe .suite-page { padding: 20px 24px 16px 24px; }"
    ".suite-propframe .suite-caption { font-weight: 600; }"
    ".suite-propframe .dialog-action-box { margin: 4px 16px 16px 16px; }"
    ".suite-propframe .dialog-action-area button { min-width: 72px; }"
    ".suite-propframe .suite-value { font-feature-settings: 'tnum'; color: alpha(currentColor, 0.75); }";

}  // namespace

namespace ui_detail {

// Every page is created before any dialog is built. The first failure releases the pages made so
// far and returns that error, or E_FAIL when creation succeeded but gave a null page.
HRESULT ShowPropertyFrame(HWND owner, UINT x, UINT y, const char* caption, ULONG object_count, IUnknown** objects,
                          ULONG page_count, const CLSID* pages, LCID lcid) {
  if (object_count == 0 || !objects || page_count == 0 || !pages) return E_INVALIDARG;
  if (!EnsureUi() || !HasDisplay()) return E_FAIL;
  if (!EnsurePageClass()) return E_FAIL;

  Frame frame;
  for (ULONG i = 0; i < page_count; ++i) {
    IPropertyPage* page = nullptr;
    HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                  reinterpret_cast<void**>(&page));
    if (FAILED(hr) || !page) {
      ReleasePages(frame);
      return FAILED(hr) ? hr : E_FAIL;
    }
    frame.pages.push_back(Page{page, nullptr, nullptr, false});
  }

  frame.dialog = gtk_dialog_new();
  GtkWidget* dialog = frame.dialog;
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  GtkStyleContext* style = gtk_widget_get_style_context(dialog);
  gtk_style_context_add_class(style, "suite-propframe");
  static bool styled = false;  // once per program: the screen keeps the provider
  if (!styled) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(dialog), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    styled = true;
  }

  GtkWidget* notebook = gtk_notebook_new();
  gtk_notebook_set_show_border(GTK_NOTEBOOK(notebook), FALSE);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 0);
  gtk_box_pack_start(GTK_BOX(content), notebook, TRUE, TRUE, 0);

  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
  frame.apply = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Apply", GTK_RESPONSE_APPLY);
  GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  gtk_style_context_add_class(gtk_widget_get_style_context(ok), "suggested-action");
  // Apply stays disabled until a page reports a status change while some page is dirty.
  gtk_widget_set_sensitive(frame.apply, FALSE);
  // Named for whoever drives the frame from outside (tests, accessibility tools).
  gtk_widget_set_name(ok, "ok");
  gtk_widget_set_name(cancel, "cancel");
  gtk_widget_set_name(frame.apply, "apply");

  std::string first_title;
  int want_w = 0, want_h = 0;
  // For each page, in turn: give it its site and objects, read its title and size, add its tab,
  // then create its window and activate it. The notebook grows to the largest size any page asks
  // for.
  for (Page& p : frame.pages) {
    Frame* fp = &frame;
    p.site = new PageSite(lcid, [fp] {
      if (fp->apply) gtk_widget_set_sensitive(fp->apply, AnyDirty(*fp) ? TRUE : FALSE);
    });
    p.page->SetPageSite(p.site);
    p.page->SetObjects(object_count, objects);
    SIZEL size{0, 0};
    std::string title = Title(p.page, &size);
    if (first_title.empty()) first_title = title;
    want_w = std::max(want_w, static_cast<int>(size.cx));
    want_h = std::max(want_h, static_cast<int>(size.cy));

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 10);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_style_context_add_class(gtk_widget_get_style_context(grid), "suite-page");
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), grid, gtk_label_new(title.c_str()));

    p.window = CreateWindowEx(0, kPageClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Without a window the page stays inactive and its tab stays empty.
    if (!p.window) continue;
    // The lookup exists before Activate, so the page can add controls from inside Activate.
    PageWindows()[p.window].grid = grid;
    RECT r{0, 0, size.cx, size.cy};
    // Pages are activated with a rectangle of the size they asked for, in modal mode.
    p.active = SUCCEEDED(p.page->Activate(p.window, &r, TRUE));
    if (p.active) p.page->Show(SW_SHOW);
  }
  gtk_notebook_set_show_tabs(GTK_NOTEBOOK(notebook), TRUE);
  // At least 360 by 120, even when the pages ask for less.
  gtk_widget_set_size_request(notebook, std::max(want_w, 360), std::max(want_h, 120));
  gtk_window_set_title(GTK_WINDOW(dialog), caption && *caption ? caption : first_title.c_str());

  // Apply keeps the dialog open. OK applies, then ends. Any other response ends with ok false.
  // Posting WM_NULL wakes the message loop so it sees done.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint response, gpointer data) {
                     auto* f = static_cast<Frame*>(data);
                     if (response == GTK_RESPONSE_APPLY) {
                       ApplyDirty(*f);
                       return;
                     }
                     if (response == GTK_RESPONSE_OK) ApplyDirty(*f);
                     f->ok = response == GTK_RESPONSE_OK;
                     f->done = true;
                     PostMessage(nullptr, WM_NULL, 0, 0);
                   }),
                   &frame);
  // Closing the window is Cancel; the dialog is destroyed by us, after the loop.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* f = static_cast<Frame*>(data);
                     f->done = true;
                     PostMessage(nullptr, WM_NULL, 0, 0);
                     return TRUE;
                   }),
                   &frame);
  g_signal_connect(dialog, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) -> gboolean {
                     gdk_window_focus(gtk_widget_get_window(widget), GDK_CURRENT_TIME);
                     return FALSE;
                   }),
                   nullptr);

  gtk_widget_show_all(dialog);
  // The dialog's GdkWindow must exist before it can be made transient for the owner's top-level
  // window.
  gtk_widget_realize(dialog);
  HWND top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  std::shared_ptr<NativeWindow> owner_native = top ? NativeOf(top) : nullptr;
  if (owner_native) gdk_window_set_transient_for(gtk_widget_get_window(dialog), owner_native->gdk);

  // Place it at x, y of the owner's client area, kept on the owner's monitor.
  POINT at{static_cast<LONG>(x), static_cast<LONG>(y)};
  if (owner && IsWindow(owner)) ClientToScreen(owner, &at);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(dialog), &w, &h);
  MONITORINFO mi;
  if (GetMonitorInfo(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &mi)) {
    // Each coordinate is kept inside the monitor's work area. For example, with a work area from 0
    // to 1920 and a width of 400, x 1800 becomes 1520. A dialog wider than the work area keeps its
    // left edge.
    at.x = std::clamp<LONG>(at.x, mi.rcWork.left, std::max<LONG>(mi.rcWork.left, mi.rcWork.right - w));
    at.y = std::clamp<LONG>(at.y, mi.rcWork.top, std::max<LONG>(mi.rcWork.top, mi.rcWork.bottom - h));
  }
  gtk_window_move(GTK_WINDOW(dialog), at.x, at.y);

  // The loop returns once frame.done is set. S_OK is returned whether the user chose OK or Cancel.
  const ModalDialogResult result = RunModalDialog(dialog, top, frame.done);
  frame.apply = nullptr;
  ReleasePages(frame);
  gtk_widget_destroy(dialog);
  EndModalDialog(top, result);
  return S_OK;
}

// Fails for an unknown page, max below min, or an id already used on the page. step is at least 1.
// The page increment is a tenth of the range but no less than step, so 0..100 with step 1 gets 10.
bool PageAddSlider(HWND page, int id, const char* label, int min, int max, int step, int value,
                           PropertyControlChanged on_change) {
  PageWindow* p = PageOf(page);
  if (!p || max < min || p->controls.count(id)) return false;
  step = std::max(step, 1);
  auto c = std::make_unique<Control>();
  c->on_change = std::move(on_change);
  c->step = step;
  GtkWidget* name = gtk_label_new(label ? label : "");
  gtk_label_set_xalign(GTK_LABEL(name), 0.0f);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), "suite-caption");
  GtkAdjustment* adj = gtk_adjustment_new(std::clamp(value, min, max), min, max, step,
                                          std::max(step, (max - min) / 10), 0);
  c->widget = gtk_scale_new(GTK_ORIENTATION_HORIZONTAL, adj);
  gtk_scale_set_draw_value(GTK_SCALE(c->widget), FALSE);
  gtk_scale_set_digits(GTK_SCALE(c->widget), 0);
  gtk_widget_set_hexpand(c->widget, TRUE);
  gtk_widget_set_size_request(c->widget, 220, -1);
  gtk_widget_set_name(c->widget, label ? label : "");
  c->value_label = gtk_label_new(std::to_string(std::clamp(value, min, max)).c_str());
  gtk_label_set_xalign(GTK_LABEL(c->value_label), 1.0f);
  gtk_label_set_width_chars(GTK_LABEL(c->value_label), 5);
  gtk_style_context_add_class(gtk_widget_get_style_context(c->value_label), "suite-value");
  Control* raw = c.get();
  // This handler keeps slider values on the control's steps. For example, with lower 0, step 5 and
  // value 7: lround(7/5) is 1, so snapped is 5. Setting 5 re-emits value-changed synchronously,
  // and that second pass updates the label and calls on_change. PageSetValue's quiet count still
  // holds during that nested pass.
  g_signal_connect(c->widget, "value-changed", G_CALLBACK(+[](GtkRange* range, gpointer data) {
                     auto* ctl = static_cast<Control*>(data);
                     // Values land on the control's steps, as the device would round them.
                     GtkAdjustment* a = gtk_range_get_adjustment(range);
                     const double lo = gtk_adjustment_get_lower(a);
                     const double v = gtk_adjustment_get_value(a);
                     const int snapped = static_cast<int>(lo + std::lround((v - lo) / ctl->step) * ctl->step);
                     // The exact comparison also catches a value already on a step, which falls
                     // through to update the label and call on_change.
                     if (snapped != v) {
                       gtk_adjustment_set_value(a, snapped);
                       return;
                     }
                     gtk_label_set_text(GTK_LABEL(ctl->value_label), std::to_string(snapped).c_str());
                     if (!ctl->quiet && ctl->on_change) ctl->on_change(snapped);
                   }),
                   raw);
  // Three columns: caption, scale, then the value label.
  gtk_grid_attach(GTK_GRID(p->grid), name, 0, p->rows, 1, 1);
  gtk_grid_attach(GTK_GRID(p->grid), c->widget, 1, p->rows, 1, 1);
  gtk_grid_attach(GTK_GRID(p->grid), c->value_label, 2, p->rows, 1, 1);
  gtk_widget_show_all(p->grid);
  ++p->rows;
  p->controls[id] = std::move(c);
  return true;
}

bool PageAddCheck(HWND page, int id, const char* label, bool value, PropertyControlChanged on_change) {
  PageWindow* p = PageOf(page);
  if (!p || p->controls.count(id)) return false;
  auto c = std::make_unique<Control>();
  c->on_change = std::move(on_change);
  c->widget = gtk_check_button_new_with_label(label ? label : "");
  gtk_widget_set_name(c->widget, label ? label : "");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), value ? TRUE : FALSE);
  Control* raw = c.get();
  g_signal_connect(c->widget, "toggled", G_CALLBACK(+[](GtkToggleButton* b, gpointer data) {
                     auto* ctl = static_cast<Control*>(data);
                     if (!ctl->quiet && ctl->on_change) ctl->on_change(gtk_toggle_button_get_active(b) ? 1 : 0);
                   }),
                   raw);
  // The check box spans all three columns of its row.
  gtk_grid_attach(GTK_GRID(p->grid), c->widget, 0, p->rows, 3, 1);
  gtk_widget_show_all(p->grid);
  ++p->rows;
  p->controls[id] = std::move(c);
  return true;
}

// Slider values are rounded to the nearest integer. Any other control reads as 0 or 1.
bool PageGetValue(HWND page, int id, int* value) {
  Control* c = ControlOf(page, id);
  if (!c || !value) return false;
  if (GTK_IS_SCALE(c->widget)) *value = static_cast<int>(std::lround(gtk_range_get_value(GTK_RANGE(c->widget))));
  else *value = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(c->widget)) ? 1 : 0;
  return true;
}

bool PageSetValue(HWND page, int id, int value) {
  Control* c = ControlOf(page, id);
  if (!c) return false;
  // The counter, not a flag, stays above zero through the value-changed handlers that the set
  // below emits synchronously.
  ++c->quiet;
  if (GTK_IS_SCALE(c->widget)) gtk_range_set_value(GTK_RANGE(c->widget), value);
  else gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->widget), value ? TRUE : FALSE);
  --c->quiet;
  return true;
}

}  // namespace ui_detail

}  // namespace platform
