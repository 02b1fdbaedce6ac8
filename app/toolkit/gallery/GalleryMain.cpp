// toolkit-gallery: the gallery layout of the skins with live controls. It opens in either skin,
// switches skins from its title-band button, and writes a line for every event a control
// raises, so skins can be checked by eye and window tests can follow what a user did.
//
//   toolkit-gallery [--skin black|blue] [--log FILE] [--at X,Y] [--page URL]
//
// Lines (stdout, and FILE when given):
//   ELEMENT <index> <class> id=<id> rect=<l>,<t>,<r>,<b>     every element, after each layout
//   READY <skin> window=<l>,<t>,<r>,<b>                       the window is shown and painted
//   EVENT <event id> <class> index=<i> id=<id> checked=<0|1> sel=<n> text="<text>" [native=<class>]
//   SKIN <skin>                                               after a skin switch
//   SYSCOMMAND <hex>                                          a system button's command
//   MENU <l>,<t>,<r>,<b>                                      the popup menu opened there
//   COMMAND <id>                                              a menu item's command
//   NAVIGATE <url>                                            the web view is about to go there
//   DOWNLOAD-CANCELLED <url>                                  the web view refused a download
// EVENT lines of lists and tabs carry sel=<selection>; of sliders pos=<position>.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxBrowser.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxComboBox.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxLayout.h"
#include "app/toolkit/dxList.h"
#include "app/toolkit/dxMenu.h"
#include "app/toolkit/dxScrollBar.h"
#include "app/toolkit/dxTabControl.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "platform/base/paths.h"
#include "platform/ui/ui.h"
#include "platform/win/message.h"

using namespace platform;

namespace {

// Element ids the gallery layout gives the controls the program itself drives.
constexpr int kSkinButtonId = 900;
constexpr int kClearComboId = 901;
constexpr int kMenuButtonId = 902;

FILE* g_log = nullptr;

void Line(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (g_log) {
    std::fputs(text.c_str(), g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
  }
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// The class name a test can match, from the object's type.
std::string ClassOf(dxElement* e) {
  if (dynamic_cast<dxCheckBox*>(e)) return "CheckBox";
  if (dynamic_cast<dxRadioButton*>(e)) return "RadioButton";
  if (dynamic_cast<dxToggleIconButton*>(e)) return "ToggleIconButton";
  if (dynamic_cast<dxToggleButton*>(e)) return "ToggleButton";
  if (dynamic_cast<dxTabItem*>(e)) return "TabItem";
  if (dynamic_cast<dxIconButton*>(e)) return "IconButton";
  if (dynamic_cast<dxImageButton*>(e)) return "ImageButton";
  if (dynamic_cast<dxCloButton*>(e)) return "CloButton";
  if (dynamic_cast<dxSysButton*>(e)) return "SysButton";
  if (dynamic_cast<dxColorButton*>(e)) return "ColorButton";
  if (dynamic_cast<dxButton*>(e)) return "Button";
  if (dynamic_cast<dxLabel*>(e)) return "Label";
  if (dynamic_cast<dxImage*>(e)) return "Image";
  if (dynamic_cast<dxSeparator*>(e)) return "Separator";
  if (dynamic_cast<dxEdit*>(e)) return "Edit";
  if (dynamic_cast<dxComboBox*>(e)) return "ComboBox";
  if (dynamic_cast<dxListCtrl*>(e)) return "ListCtrl";
  if (dynamic_cast<dxListBox*>(e)) return "ListBox";
  if (dynamic_cast<dxScrollBar*>(e)) return "ScrollBar";
  if (dynamic_cast<dxSlider*>(e)) return "Slider";
  if (dynamic_cast<dxTabControl*>(e)) return "TabControl";
  if (dynamic_cast<dxBrowser*>(e)) return "Browser";
  if (dynamic_cast<dxStackPanel*>(e)) return "StackPanel";
  if (dynamic_cast<dxCanvas*>(e)) return "Canvas";
  if (dynamic_cast<dxDockPanel*>(e)) return "DockPanel";
  if (dynamic_cast<dxUniformGrid*>(e)) return "UniformGrid";
  if (auto* s = dynamic_cast<dxStyledControl*>(e)) return "Styled:" + std::to_string(s->m_uTag);
  return "Element";
}

// Event ids the gallery listens to on every control: the toolkit's own use 0..31.
constexpr int kEventIds = 32;

class GalleryWindow : public dxWindowImpl {
 public:
  GalleryWindow(std::string skin, std::string page) : m_strSkin(std::move(skin)), m_strPage(std::move(page)) {}

  bool Open(const RECT& rect, bool keep_position) {
    if (keep_position) m_dwWndFlags |= DXW_KEEPPOSITION;
    if (!Create(nullptr, nullptr, "toolkit-gallery", rect, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, 0)) return false;
    if (!LoadLayout("gallery")) return false;
    if (keep_position) SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Wire();
    ShowWindow(m_hWnd, SW_SHOW);
    UpdateWindow(m_hWnd);
    Describe();
    RECT r;
    GetWindowRect(m_hWnd, &r);
    Line("READY " + m_strSkin + " window=" + RectText(r));
    if (!m_strPage.empty())
      for (dxElement* e : m_vecAllElements)
        if (auto* browser = dynamic_cast<dxBrowser*>(e)) {
          browser->m_fnDownloadCancelled = [](const std::string& url) { Line("DOWNLOAD-CANCELLED " + url); };
          if (!browser->Navigate(m_strPage)) Line("NAVIGATE-FAILED " + m_strPage);
          break;
        }
    return true;
  }

  bool ProcessWindowMessage(UINT message, WPARAM wparam, LPARAM lparam, LRESULT& result) override {
    if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) != SC_MOVE) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(wparam & 0xFFF0));
      Line(std::string("SYSCOMMAND ") + hex);
    }
    if (message == WM_COMMAND && lparam == 0) {
      Line("COMMAND " + std::to_string(static_cast<int>(wparam)));
      result = 0;
      return true;
    }
    if (message == DXM_BEFORE_NAVIGATE) {
      Line(std::string("NAVIGATE ") + reinterpret_cast<const char*>(wparam));
      result = 0;  // every navigation may go on
      return true;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return dxWindowImpl::ProcessWindowMessage(message, wparam, lparam, result);
  }

 private:
  template <int N>
  void OnEvent(dxControl* sender) {
    Log(N, sender);
    if (N == DXE_CLICK) AfterClick(sender);
  }

  template <int... N>
  void WireAll(dxControl* c, std::integer_sequence<int, N...>) {
    (c->SetHandler(N, this, &GalleryWindow::OnEvent<N>), ...);
  }

  void Wire() {
    int combo = 0;
    for (dxElement* e : m_vecAllElements) {
      if (auto* c = dynamic_cast<dxControl*>(e)) WireAll(c, std::make_integer_sequence<int, kEventIds>{});
      if (auto* cb = dynamic_cast<dxComboBox*>(e); cb && cb->GetCount() == 0) {
        const char* sizes[] = {"640 × 480", "1280 × 720", "1920 × 1080", "自动 Auto"};
        for (int i = 0; i < 4; ++i) cb->AddItem(sizes[i], static_cast<uint32_t>(100 + i));
        if (combo++ == 0) cb->SetCurSel(1);
      }
      if (auto* list = dynamic_cast<dxListBox*>(e); list && list->GetCount() == 0)
        for (int i = 0; i < 12; ++i) list->AddItem("我的作品 " + std::to_string(i + 1), static_cast<uint32_t>(i));
    }
  }

  void Describe() {
    for (size_t i = 0; i < m_vecAllElements.size(); ++i) {
      dxElement* e = m_vecAllElements[i];
      Line("ELEMENT " + std::to_string(i) + " " + ClassOf(e) + " id=" + std::to_string(e->m_nId) +
           " rect=" + RectText(e->m_rc));
    }
  }

  int IndexOf(dxElement* e) const {
    for (size_t i = 0; i < m_vecAllElements.size(); ++i)
      if (m_vecAllElements[i] == e) return static_cast<int>(i);
    return -1;
  }

  void Log(int event, dxControl* c) {
    std::string text;
    int sel = -1;
    if (auto* b = dynamic_cast<dxButton*>(c)) text = b->GetText();
    std::string native;
    if (auto* ed = dynamic_cast<dxEdit*>(c)) {
      text = ed->GetText();
      // Which window the user types into while editing.
      char cls[64] = {};
      if (ed->IsEditing() && GetClassName(ed->m_wndEdit.m_hWnd, cls, sizeof cls)) native = std::string(" native=") + cls;
    }
    if (auto* cb = dynamic_cast<dxComboBox*>(c)) {
      text = cb->GetText();
      sel = cb->GetCurSel();
    }
    if (auto* list = dynamic_cast<dxListBox*>(c)) sel = list->GetCurSel();
    if (auto* tabs = dynamic_cast<dxTabControl*>(c)) sel = tabs->GetCurSel();
    if (auto* slider = dynamic_cast<dxSlider*>(c)) native = " pos=" + std::to_string(slider->GetPosition());
    Line("EVENT " + std::to_string(event) + " " + ClassOf(c) + " index=" + std::to_string(IndexOf(c)) +
         " id=" + std::to_string(c->m_nId) + " checked=" + (c->HasState(DXS_CHECKED) ? "1" : "0") +
         " sel=" + std::to_string(sel) + " text=\"" + text + "\"" + native);
  }

  void AfterClick(dxControl* c) {
    if (c->m_nId == kSkinButtonId) {
      SwitchSkins();
      return;
    }
    if (c->m_nId == kMenuButtonId) {
      OpenMenu(c);
      return;
    }
    if (c->m_nId == kClearComboId) {
      for (dxElement* e : m_vecAllElements)
        if (auto* cb = dynamic_cast<dxComboBox*>(e)) {
          cb->SetCurSel(-1);
          Line("OP SetCurSel -1 index=" + std::to_string(IndexOf(cb)));
          break;
        }
      return;
    }
    // A toggle icon button is the program's to check.
    if (auto* chip = dynamic_cast<dxToggleIconButton*>(c)) {
      chip->SetCheck(!chip->GetCheck());
      return;
    }
    // The radio buttons of one row are a group: the program unchecks the others.
    if (auto* radio = dynamic_cast<dxRadioButton*>(c); radio && radio->m_pParent)
      if (auto* panel = dynamic_cast<dxPanel*>(radio->m_pParent))
        for (dxElement* sibling : panel->Children())
          if (auto* other = dynamic_cast<dxRadioButton*>(sibling); other && other != radio && !other->HasState(DXS_DISABLED))
            other->SetCheck(false);
  }

  // The gallery's menu opens below the button that asks for it.
  void OpenMenu(dxControl* button) {
    auto* menu = new dxMenu;
    if (!menu->LoadMenu("gallery_menu")) menu->AddItem(201, "打开摄像头");
    POINT at{button->m_rc.left, button->m_rc.bottom};
    ClientToScreen(m_hWnd, &at);
    if (!menu->Popup(at.x, at.y, m_hWnd)) {
      Line("MENU-FAILED");
      return;
    }
    RECT r;
    GetWindowRect(menu->m_hWnd, &r);
    Line("MENU " + RectText(r));
  }

  void SwitchSkins() {
    const std::string next = m_strSkin == "black" ? "blue" : "black";
    const std::string path = ProgramFolder() + "Resource/" + (next == "black" ? "Black.rdb" : "Blue.rdb");
    if (!SwitchSkin(path)) {
      Line("SKIN-FAILED " + next);
      return;
    }
    m_strSkin = next;
    ReloadLayout("gallery");
    UpdateWindow(m_hWnd);
    Line("SKIN " + m_strSkin);
    Describe();
  }

  std::string m_strSkin;
  std::string m_strPage;
};

}  // namespace

int main(int argc, char** argv) {
  std::string skin = "black";
  const char* log_path = nullptr;
  bool keep_position = false;
  std::string page;
  RECT rect{0, 0, 1000, 624};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--skin" && i + 1 < argc) {
      skin = argv[++i];
    } else if (a == "--log" && i + 1 < argc) {
      log_path = argv[++i];
    } else if (a == "--page" && i + 1 < argc) {
      page = argv[++i];
    } else if (a == "--at" && i + 1 < argc) {
      int x = 0, y = 0;
      if (std::sscanf(argv[++i], "%d,%d", &x, &y) == 2) {
        rect = RECT{x, y, x + 1000, y + 624};
        keep_position = true;
      }
    } else {
      std::fprintf(stderr, "usage: toolkit-gallery [--skin black|blue] [--log FILE] [--at X,Y] [--page URL]\n");
      return 2;
    }
  }
  if (skin != "black" && skin != "blue") {
    std::fprintf(stderr, "toolkit-gallery: unknown skin \"%s\" (black or blue)\n", skin.c_str());
    return 2;
  }
  if (log_path && !(g_log = std::fopen(log_path, "w"))) {
    std::fprintf(stderr, "toolkit-gallery: cannot write %s\n", log_path);
    return 1;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr, "toolkit-gallery: no display\n");
    return 1;
  }
  dxToolkitInit();
  const std::string path = ProgramFolder() + "Resource/" + (skin == "black" ? "Black.rdb" : "Blue.rdb");
  if (!OpenSkin(path)) {
    std::fprintf(stderr, "toolkit-gallery: cannot open the skin %s\n", path.c_str());
    return 1;
  }
  int code = 0;
  {
    GalleryWindow window(skin, page);
    if (!window.Open(rect, keep_position)) {
      std::fprintf(stderr, "toolkit-gallery: the window could not be opened\n");
      code = 1;
    } else {
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
    }
    if (window.m_hWnd && IsWindow(window.m_hWnd)) DestroyWindow(window.m_hWnd);
  }
  CloseSkin();
  if (g_log) std::fclose(g_log);
  return code;
}
