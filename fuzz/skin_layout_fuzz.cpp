// Any bytes as a layout document inside an otherwise sound skin: built into a window, laid out,
// painted into a buffer and applied again; and read as a menu layout.

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinPack.h"
#include "app/toolkit/dxMenu.h"
#include "app/toolkit/dxWindow.h"
#include "fuzz/FuzzWorkDir.h"

using namespace platform;

// Drawing text lets fontconfig and Pango build caches they keep for the process's life; every
// font object the toolkit makes itself is deleted by the skin's close.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n";
}

namespace {
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  static HDC dc = [] {
    HDC d = CreateCompatibleDC(nullptr);
    SelectObject(d, CreateCompatibleBitmap(nullptr, 320, 240));
    return d;
  }();
  const std::string path = FuzzWorkDir("skin_layout") + "/skin.rdb";
  const std::vector<SkinPackEntry> entries = {
      {"Window/fuzz", std::vector<uint8_t>(data, data + size)},
      {"btn", Bytes("<Style><Config t=\"Button\"><Prop textColor=\"#FFFFFF\"/></Config></Style>")},
      {"checkbox", Bytes("<Style><Config t=\"CheckButton\"/></Style>")},
      {"vscrollbar", Bytes("<Style><Config t=\"ScrollBar\"/></Style>")},
      {"slider", Bytes("<Style><Config t=\"Slider\"/></Style>")},
  };
  if (!WriteSkinArchive(path, entries) || !OpenSkin(path)) return 0;
  {
    dxWindowImpl window;
    window.LoadLayout("fuzz");
    window.ArrangeWindow(0, RECT{0, 0, 320, 240});
    window.Paint(dc, RECT{0, 0, 320, 240});
    window.ReloadLayout("fuzz");
    window.ArrangeWindow(0, RECT{0, 0, 200, 100});
    window.Paint(dc, RECT{0, 0, 200, 100});
  }
  {
    // The same bytes as a menu layout: items built, laid out and painted without a window.
    dxMenu menu;
    if (menu.LoadMenu("fuzz")) {
      menu.ArrangeWindow(0, RECT{0, 0, dxMenu::kWidth, 240});
      menu.Paint(dc, RECT{0, 0, dxMenu::kWidth, 240});
    }
  }
  CloseSkin();
  return 0;
}
