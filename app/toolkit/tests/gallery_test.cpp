// The shipped skins under a real X server: the gallery window in both skins, switched in place.
// Screenshots (on screen at the layout's size, and the back buffer drawn at twice that size)
// are saved as artefacts under <build>/tests/artifacts/.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxLayout.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "app/toolkit/tests/skin_test_support.h"
#include "testing/XDesktop.h"

using namespace platform;
using testing_support::PumpMessages;
using testing_support::TakeScreenshot;

namespace {

const std::string kResource = std::string(SUITE_BIN_DIR) + "/Resource/";

std::vector<RECT> Rects(const dxWindowImpl& w) {
  std::vector<RECT> out;
  for (dxElement* e : w.m_vecAllElements) out.push_back(e->m_rc);
  return out;
}

bool SameRects(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!EqualRect(&a[i], &b[i])) return false;
  return true;
}

// The first button of the layout showing this text.
dxElement* ByText(const dxWindowImpl& w, const std::string& text) {
  for (dxElement* e : w.m_vecAllElements)
    if (auto* b = dynamic_cast<dxButton*>(e); b && b->GetText() == text) return b;
  return nullptr;
}

// The n-th element of the layout built for a tag (the class the tag builds, and for stand-ins
// their tag).
dxElement* ByTag(const dxWindowImpl& w, const char* tag, int n = 0) {
  std::unique_ptr<dxElement> probe(dxCreateElement(tag));
  if (!probe) return nullptr;
  for (dxElement* e : w.m_vecAllElements) {
    if (typeid(*e) != typeid(*probe)) continue;
    if (auto* s = dynamic_cast<dxStyledControl*>(e); s && s->m_uTag != dxHash(tag)) continue;
    if (n-- == 0) return e;
  }
  return nullptr;
}

// Pixels of the controls whose looks the two skins must both give, on a screenshot of the window.
struct SkinColours {
  COLORREF field, tab_mark;
};

template <typename Shot>
void CheckSkinnedControls(const Shot& shot, const dxWindowImpl& w, const RECT& on_screen, const SkinColours& want) {
  auto at = [&](int x, int y) { return shot.At(on_screen.left + x, on_screen.top + y); };
  // The selected tab is underlined across its width less 8 px on each side; the others are not.
  dxElement* selected = ByTag(w, "TabItem", 0);
  dxElement* other = ByTag(w, "TabItem", 2);
  ASSERT_TRUE(selected && other);
  const RECT& t = selected->m_rc;
  EXPECT_TRUE(testing_support::NearColor(at((t.left + t.right) / 2, t.bottom - 1), want.tab_mark, 2));
  EXPECT_TRUE(testing_support::NearColor(at(t.left + 9, t.bottom - 1), want.tab_mark, 2));
  EXPECT_FALSE(testing_support::NearColor(at(t.left + 4, t.bottom - 1), want.tab_mark, 24));
  EXPECT_FALSE(testing_support::NearColor(at((other->m_rc.left + other->m_rc.right) / 2, other->m_rc.bottom - 1),
                                          want.tab_mark, 24));
  // A colour button shows its own colour inside the frame, whatever the skin.
  dxElement* colour = ByTag(w, "ColorButton", 0);
  ASSERT_NE(colour, nullptr);
  const RECT& c = colour->m_rc;
  EXPECT_TRUE(testing_support::NearColor(at((c.left + 3 + c.right - 13) / 2, (c.top + c.bottom) / 2), RGB(0xE5, 0x48, 0x4D), 2));
  // A disabled one (the same colour) shows it faded.
  dxElement* faded = ByTag(w, "ColorButton", 3);
  ASSERT_NE(faded, nullptr);
  const RECT& f = faded->m_rc;
  const COLORREF faded_at = at((f.left + 3 + f.right - 13) / 2, (f.top + f.bottom) / 2);
  EXPECT_FALSE(testing_support::NearColor(faded_at, RGB(0xE5, 0x48, 0x4D), 24)) << std::hex << faded_at;
  // An image button shows its picture (the record dot) under the veil of its state.
  dxElement* image = ByTag(w, "ImageButton", 0);
  dxElement* disabled = ByTag(w, "ImageButton", 3);
  ASSERT_TRUE(image && disabled);
  const COLORREF dot = at(image->m_rc.left + 16, image->m_rc.top + 16);
  EXPECT_TRUE(testing_support::NearColor(dot, RGB(0xE5, 0x48, 0x4D), 2)) << std::hex << dot;
  EXPECT_FALSE(testing_support::NearColor(at(disabled->m_rc.left + 16, disabled->m_rc.top + 16), dot, 24));
  // The web view sits in a field-coloured frame.
  dxElement* browser = ByTag(w, "Browser");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(testing_support::NearColor(at(browser->m_rc.left + 12, browser->m_rc.top + 12), want.field, 2));
}

// Draws the window's tree into a buffer of the given size and saves it as a PNG artefact.
void SaveOffscreen(dxWindowImpl& w, int width, int height, const std::string& name) {
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 32;
  uint8_t* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bmp);
  SelectObject(dc, GetDefaultFont());
  SetBkMode(dc, TRANSPARENT);
  const RECT all{0, 0, width, height};
  w.ArrangeWindow(0, all);
  w.Paint(dc, all);
  GdiFlush();
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = bits[i + 2];
    rgba[i + 1] = bits[i + 1];
    rgba[i + 2] = bits[i];
    rgba[i + 3] = 255;
  }
  skin_test::SavePng(std::string(SUITE_TEST_BIN_DIR) + "/artifacts/" + name + ".png", width, height, rgba);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}

}  // namespace

TEST(SkinGallery, BothSkinsShowTheGalleryAndSwitchInPlace) {
  REQUIRE_DESKTOP();
  ASSERT_TRUE(OpenSkin(kResource + "Black.rdb"));
  for (const char* name : kDefaultStyleNames) EXPECT_NE(CRescManager::Instance()->DefaultStyle(name), nullptr) << name;
  dxWindowImpl window;
  ASSERT_TRUE(window.Create(nullptr, nullptr, "gallery", RECT{0, 0, 300, 200}, WS_POPUP | WS_VISIBLE, 0));
  ASSERT_TRUE(window.LoadLayout("gallery"));
  PumpMessages(300);
  RECT client;
  GetClientRect(window.m_hWnd, &client);
  EXPECT_EQ(client.right, 1000);
  EXPECT_EQ(client.bottom, 624);
  RECT on_screen;
  GetWindowRect(window.m_hWnd, &on_screen);
  const auto black = TakeScreenshot("skin_gallery_black");
  const auto rects_black = Rects(window);
  dxElement* normal = ByText(window, "Normal");
  ASSERT_NE(normal, nullptr);
  ASSERT_FALSE(IsRectEmpty(&normal->m_rc));
  // Every control of the gallery has its style.
  for (dxElement* e : window.m_vecAllElements) {
    if (dynamic_cast<dxControl*>(e) && !dynamic_cast<dxPanel*>(e)) {
      EXPECT_NE(e->m_pStyle, nullptr) << typeid(*e).name();
    }
  }
  CheckSkinnedControls(black, window, on_screen, SkinColours{RGB(0x26, 0x28, 0x2C), RGB(0x3D, 0x8B, 0xFF)});
  SaveOffscreen(window, 2 * 1000, 2 * 624, "skin_gallery_black_200");

  ASSERT_TRUE(SwitchSkin(kResource + "Blue.rdb"));
  ASSERT_TRUE(window.ReloadLayout("gallery"));
  PumpMessages(300);
  const auto blue = TakeScreenshot("skin_gallery_blue");
  EXPECT_TRUE(SameRects(Rects(window), rects_black));
  // The same button, in other pixels: the surface behind its text changed colour.
  const int x = on_screen.left + normal->m_rc.left + 4, y = on_screen.top + (normal->m_rc.top + normal->m_rc.bottom) / 2;
  EXPECT_FALSE(testing_support::NearColor(black.At(x, y), blue.At(x, y), 24))
      << std::hex << black.At(x, y) << " " << blue.At(x, y);
  // The window background follows the skins' surfaces.
  EXPECT_TRUE(testing_support::NearColor(black.At(on_screen.left + 4, on_screen.bottom - 4), RGB(0x1F, 0x20, 0x23), 2));
  EXPECT_TRUE(testing_support::NearColor(blue.At(on_screen.left + 4, on_screen.bottom - 4), RGB(0xF6, 0xF8, 0xFB), 2));
  CheckSkinnedControls(blue, window, on_screen, SkinColours{RGB(0xFF, 0xFF, 0xFF), RGB(0xFF, 0xFF, 0xFF)});
  SaveOffscreen(window, 2 * 1000, 2 * 624, "skin_gallery_blue_200");

  // Back to the first skin: the same pixels as before.
  ASSERT_TRUE(SwitchSkin(kResource + "Black.rdb"));
  ASSERT_TRUE(window.ReloadLayout("gallery"));
  PumpMessages(300);
  const auto again = TakeScreenshot("skin_gallery_black_again");
  EXPECT_EQ(again.At(x, y), black.At(x, y));
  DestroyWindow(window.m_hWnd);
  CloseSkin();
}

TEST(SkinGallery, ShippedSkinsHaveTheSameEntriesAndTheMarkedPictures) {
  CSkinArchive black, blue;
  ASSERT_TRUE(black.Open(kResource + "Black.rdb"));
  ASSERT_TRUE(blue.Open(kResource + "Blue.rdb"));
  ASSERT_EQ(black.EntryCount(), blue.EntryCount());
  for (size_t i = 0; i < black.Entries().size(); ++i) EXPECT_EQ(black.Entries()[i].name, blue.Entries()[i].name);
  // Every document outside "Window/" is a style, and it loads in both skins.
  int styles = 0;
  for (const char* skin : {"Black.rdb", "Blue.rdb"}) {
    ASSERT_TRUE(OpenSkin(kResource + skin));
    for (const auto& entry : black.Entries()) {
      if (entry.name.find('.') != std::string::npos || entry.name.rfind("Window/", 0) == 0) continue;
      EXPECT_NE(GetStyle(entry.name.c_str()), nullptr) << skin << ": " << entry.name;
      ++styles;
    }
    CloseSkin();
  }
  EXPECT_GT(styles, 0);
  ASSERT_TRUE(OpenSkin(kResource + "Blue.rdb"));
  Image* title = GetImage("Common/title.png");
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->m_bKeepPixels);
  EXPECT_TRUE(title->Tint(40, 100, 100));
  EXPECT_FALSE(GetImage("Button/up.png")->m_bKeepPixels);
  HFONT def = GetDefaultFont();
  ASSERT_NE(def, nullptr);
  LOGFONT lf;
  GetObject(def, sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -12);
  EXPECT_NE(GetFont("title"), nullptr);
  CloseSkin();
}
