// The system "Edit" class: a GTK entry or text view living in a child window of the suite.
//
// The GTK widget sits in a pop-up GtkWindow whose X window is reparented into the edit's own X
// window, so it is drawn there and clipped with it. Keyboard focus stays the suite's: the
// server's key events reach the suite's windows, are posted as WM_KEYDOWN/WM_KEYUP to the focus
// window, and the edit hands the kept server event to GTK when its procedure sees the message
// (input methods filter it there). Focus changes are told to GTK with synthetic focus events.
// Our headers first: GLib defines TRUE and FALSE as macros.
#include "platform/ui/native_window.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_internal.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

namespace platform::ui_detail {
namespace {

struct EditWidget {
  HWND hwnd = nullptr;
  GtkWidget* window = nullptr;  // the pop-up window reparented into the edit's X window
  GtkWidget* view = nullptr;    // GtkEntry or GtkTextView
  GtkTextBuffer* buffer = nullptr;
  GtkCssProvider* css = nullptr;
  bool multiline = false;
  int quiet = 0;  // >0 while the program sets the text: no EN_CHANGE
  std::string font_css = "";
  std::string color_css = "";
  std::deque<GdkEvent*> keys;  // server key events waiting for their WM_KEYDOWN/WM_KEYUP
};

std::map<HWND, EditWidget*>& Edits() {
  static std::map<HWND, EditWidget*> edits;
  return edits;
}

EditWidget* EditOf(HWND hwnd) {
  auto it = Edits().find(hwnd);
  return it == Edits().end() ? nullptr : it->second;
}

std::string TextOf(const EditWidget& e) {
  if (!e.multiline) return gtk_entry_get_text(GTK_ENTRY(e.view));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(e.buffer, &a, &b);
  gchar* t = gtk_text_buffer_get_text(e.buffer, &a, &b, FALSE);
  std::string out = t ? t : "";
  g_free(t);
  return out;
}

void PutText(EditWidget& e, const char* text) {
  ++e.quiet;
  if (e.multiline) gtk_text_buffer_set_text(e.buffer, text ? text : "", -1);
  else gtk_entry_set_text(GTK_ENTRY(e.view), text ? text : "");
  --e.quiet;
}

void OnChanged(EditWidget* e) {
  if (e->quiet) return;
  const std::string text = TextOf(*e);
  ++e->quiet;
  SetWindowText(e->hwnd, text.c_str());  // keeps the window text; WM_SETTEXT is ignored while quiet
  --e->quiet;
  HWND parent = GetParent(e->hwnd);
  if (parent) {
    const int id = static_cast<int>(GetWindowLongPtr(e->hwnd, GWLP_ID));
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(e->hwnd));
  }
}

void ApplyCss(EditWidget& e) {
  const std::string css = "* { border: none; box-shadow: none; outline: none; border-radius: 0; padding: 0 1px; "
                          "margin: 0; min-height: 0; background-image: none; " +
                          e.color_css + e.font_css + " }";
  gtk_css_provider_load_from_data(e.css, css.c_str(), -1, nullptr);
}

std::string CssColor(COLORREF c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return buf;
}

void SendFocus(EditWidget& e, bool in) {
  GdkWindow* gw = gtk_widget_get_window(e.window);
  if (!gw) return;
  GdkEvent* f = gdk_event_new(GDK_FOCUS_CHANGE);
  f->focus_change.window = GDK_WINDOW(g_object_ref(gw));
  f->focus_change.send_event = TRUE;
  f->focus_change.in = in ? TRUE : FALSE;
  gtk_widget_send_focus_change(e.window, f);
  gdk_event_free(f);
  if (in) gtk_widget_grab_focus(e.view);
}

// The right button and the menu key ask the window (WM_CONTEXTMENU); GTK's own menu never shows.
gboolean OnButtonPress(GtkWidget*, GdkEventButton* ev, gpointer data) {
  auto* e = static_cast<EditWidget*>(data);
  if (ev->type == GDK_BUTTON_PRESS && ev->button == 3) {
    SendMessage(e->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e->hwnd),
                MAKELPARAM(static_cast<int>(ev->x_root), static_cast<int>(ev->y_root)));
    return TRUE;
  }
  if (ev->type == GDK_BUTTON_PRESS && ev->button == 1 && GetFocus() != e->hwnd) SetFocus(e->hwnd);
  return FALSE;
}

gboolean OnPopupMenu(GtkWidget*, gpointer data) {
  auto* e = static_cast<EditWidget*>(data);
  SendMessage(e->hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(e->hwnd), MAKELPARAM(-1, -1));
  return TRUE;
}

void Place(EditWidget& e, int w, int h) {
  w = std::max(w, 1);
  h = std::max(h, 1);
  gtk_widget_set_size_request(e.view, w, h);
  gtk_window_resize(GTK_WINDOW(e.window), w, h);
  if (GdkWindow* gw = gtk_widget_get_window(e.window)) gdk_window_move_resize(gw, 0, 0, w, h);
}

bool Build(HWND hwnd, const CREATESTRUCT* cs) {
  std::shared_ptr<NativeWindow> n = NativeOf(hwnd);
  if (!n) return true;  // no display: a window without a picture, text kept as window text
  auto* e = new EditWidget;
  e->hwnd = hwnd;
  e->multiline = (cs->style & ES_MULTILINE) != 0;
  e->window = gtk_window_new(GTK_WINDOW_POPUP);
  if (e->multiline) {
    e->view = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(e->view), GTK_WRAP_WORD_CHAR);
    e->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(e->view));
    g_signal_connect_swapped(e->buffer, "changed", G_CALLBACK(OnChanged), e);
  } else {
    e->view = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(e->view), FALSE);
    g_signal_connect_swapped(e->view, "changed", G_CALLBACK(OnChanged), e);
  }
  g_signal_connect(e->view, "button-press-event", G_CALLBACK(OnButtonPress), e);
  g_signal_connect(e->view, "popup-menu", G_CALLBACK(OnPopupMenu), e);
  e->css = gtk_css_provider_new();
  ApplyCss(*e);
  gtk_style_context_add_provider(gtk_widget_get_style_context(e->view), GTK_STYLE_PROVIDER(e->css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  gtk_style_context_add_provider(gtk_widget_get_style_context(e->window), GTK_STYLE_PROVIDER(e->css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  gtk_container_add(GTK_CONTAINER(e->window), e->view);
  PutText(*e, cs->lpszName);
  gtk_widget_realize(e->window);
  GdkWindow* gw = gtk_widget_get_window(e->window);
  gdk_window_reparent(gw, n->gdk, 0, 0);
  Place(*e, n->Width(), n->Height());
  gtk_widget_show_all(e->window);
  Edits()[hwnd] = e;
  return true;
}

void Destroy(HWND hwnd) {
  EditWidget* e = EditOf(hwnd);
  if (!e) return;
  Edits().erase(hwnd);
  for (GdkEvent* k : e->keys) gdk_event_free(k);
  gtk_widget_destroy(e->window);
  g_object_unref(e->css);
  delete e;
}

// Gives GTK the kept server event of a WM_KEYDOWN/WM_KEYUP.
void FeedKey(EditWidget& e, bool down) {
  while (!e.keys.empty()) {
    GdkEvent* k = e.keys.front();
    e.keys.pop_front();
    const bool is_down = k->type == GDK_KEY_PRESS;
    if (is_down != down) {
      gdk_event_free(k);
      continue;
    }
    GdkWindow* target = gtk_widget_get_window(e.view);
    if (target) {
      if (k->key.window) g_object_unref(k->key.window);
      k->key.window = GDK_WINDOW(g_object_ref(target));
      gtk_window_propagate_key_event(GTK_WINDOW(e.window), &k->key);
    }
    gdk_event_free(k);
    return;
  }
}

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      return Build(hwnd, reinterpret_cast<const CREATESTRUCT*>(lparam)) ? 0 : -1;
    case WM_DESTROY:
      Destroy(hwnd);
      return 0;
    case WM_SIZE:
      if (EditWidget* e = EditOf(hwnd)) Place(*e, LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_SETTEXT:
      if (EditWidget* e = EditOf(hwnd); e && !e->quiet) PutText(*e, reinterpret_cast<const char*>(lparam));
      return TRUE;
    case WM_SETFOCUS:
      if (EditWidget* e = EditOf(hwnd)) SendFocus(*e, true);
      return 0;
    case WM_KILLFOCUS:
      if (EditWidget* e = EditOf(hwnd)) SendFocus(*e, false);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (EditWidget* e = EditOf(hwnd)) FeedKey(*e, message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
      return 0;
    case WM_CHAR:
      return 0;  // GTK typed the character from the key event already
    case WM_CONTEXTMENU:
      return 0;  // no menu of its own
    case WM_SETFONT: {
      EditWidget* e = EditOf(hwnd);
      LOGFONT lf{};
      if (e && wparam && GetObject(reinterpret_cast<HGDIOBJ>(wparam), sizeof lf, &lf)) {
        const int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? lf.lfHeight : 12;
        e->font_css = "font-family: \"" + std::string(lf.lfFaceName) + "\", sans-serif; font-size: " +
                      std::to_string(px) + "px; font-weight: " + std::to_string(lf.lfWeight ? lf.lfWeight : 400) + ";";
        ApplyCss(*e);
      }
      SetProp(hwnd, "platform.edit.font", reinterpret_cast<void*>(wparam));
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(GetProp(hwnd, "platform.edit.font"));
    case EM_SETCOLORS:
      if (EditWidget* e = EditOf(hwnd)) {
        const COLORREF text = static_cast<COLORREF>(wparam), back = static_cast<COLORREF>(lparam);
        e->color_css = "color: " + CssColor(text) + "; caret-color: " + CssColor(text) +
                       "; background-color: " + CssColor(back) + ";";
        ApplyCss(*e);
      }
      return 0;
    case EM_SETSEL:
      if (EditWidget* e = EditOf(hwnd); e && !e->multiline)
        gtk_editable_select_region(GTK_EDITABLE(e->view), static_cast<gint>(static_cast<int>(wparam)),
                                   static_cast<gint>(static_cast<int>(lparam)));
      return 0;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

}  // namespace

void RegisterEditClass() {
  WNDCLASS wc;
  wc.lpfnWndProc = EditProc;
  wc.lpszClassName = WC_EDIT;
  wc.hCursor = LoadCursor(nullptr, IDC_IBEAM);
  RegisterClass(&wc);
}

bool KeepKeyForEdit(HWND hwnd, const GdkEvent* event) {
  EditWidget* e = EditOf(hwnd);
  if (!e) return false;
  e->keys.push_back(gdk_event_copy(event));
  if (e->keys.size() > 64) {
    gdk_event_free(e->keys.front());
    e->keys.pop_front();
  }
  return true;
}

}  // namespace platform::ui_detail
