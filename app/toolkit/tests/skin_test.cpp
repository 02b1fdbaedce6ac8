// The skin: archive reading, pictures, nine-slice drawing, styles, the font table and the
// resource manager, with small archives made by the tests.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinArchive.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/SkinImage.h"
#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxPanel.h"
#include "platform/ui/ui.h"
#include "app/toolkit/tests/skin_test_support.h"

using namespace platform;
using namespace skin_test;

namespace {

struct SkinClosed : ::testing::Test {
  void TearDown() override { CloseSkin(); }
};

// A memory DC with a w x h section; pixels read back as COLORREF (alpha ignored).
struct Canvas {
  Canvas(int w, int h, COLORREF fill) : w(w), h(h) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 32;
    bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bmp);
    HBRUSH b = CreateSolidBrush(fill);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  COLORREF At(int x, int y) const {
    GdiFlush();
    const uint8_t* p = bits + (static_cast<size_t>(y) * w + x) * 4;
    return RGB(p[2], p[1], p[0]);
  }
  int w, h;
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  uint8_t* bits = nullptr;
};

}  // namespace

TEST(SkinHash, MatchesTheDocumentedValuesAndTheElementTree) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {{"Menu", 174850795u}, {"x", 120u}, {"id", 13855u}, {"", 0u}};
  for (const Case& c : cases) {
    EXPECT_EQ(dxHash(c.name), c.hash) << c.name;
    EXPECT_EQ(dxNameHash(c.name), c.hash) << c.name;
  }
  // Bytes above 127 count as negative: the hash of UTF-8 names depends on it.
  EXPECT_EQ(dxHash("\xE4"), static_cast<uint32_t>(-28) & 0x7FFFFFFFu);
}

// ---- archive -------------------------------------------------------------------------------

TEST(SkinArchive, ReadsStoredAndDeflatedEntriesAndIgnoresDirectories) {
  std::string big(5000, 'a');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
  const std::string path = WriteArchive("a.rdb", {{"Window/", {}, false},
                                                  {"Window/main", Bytes("<Window/>"), false},
                                                  {"ButtonIcon/tick.png", Bytes(big), true},
                                                  {"checkbox", Bytes("<Style/>"), true}});
  CSkinArchive archive;
  ASSERT_TRUE(archive.Open(path));
  EXPECT_EQ(archive.EntryCount(), 4);
  ASSERT_EQ(archive.Entries().size(), 3u);
  EXPECT_EQ(archive.Entries()[0].name, "Window/main");
  EXPECT_EQ(archive.Entries()[0].index, 1);
  EXPECT_EQ(archive.Entries()[1].size, big.size());
  std::vector<uint8_t> out;
  ASSERT_TRUE(archive.Extract(1, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "<Window/>");
  ASSERT_TRUE(archive.Extract(2, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), big);
  EXPECT_FALSE(archive.Extract(4, &out));
  EXPECT_FALSE(archive.Extract(-1, &out));
}

TEST(SkinArchive, RefusesTruncatedForeignAndDamagedArchives) {
  const std::string path = WriteArchive("b.rdb", {{"doc", Bytes(std::string(3000, 'x') + "tail"), true}});
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CSkinArchive archive;
  // Cut anywhere: the central directory at the end is gone.
  for (size_t cut : {size_t{0}, size_t{10}, bytes.size() / 2, bytes.size() - 10})
    EXPECT_FALSE(archive.OpenMemory(bytes.data(), cut)) << cut;
  const std::string text = "this is no zip file at all, just words";
  EXPECT_FALSE(archive.OpenMemory(text.data(), text.size()));
  EXPECT_FALSE(archive.Open(path + ".missing"));
  // Damaged compressed data: the archive opens, the entry is refused.
  std::vector<uint8_t> damaged = bytes;
  const size_t data_start = 30 + 3 + (damaged[28] | damaged[29] << 8);  // after the local header
  for (size_t i = data_start; i < data_start + 6; ++i) damaged[i] ^= 0x5A;
  ASSERT_TRUE(archive.OpenMemory(damaged.data(), damaged.size()));
  std::vector<uint8_t> out;
  EXPECT_FALSE(archive.Extract(0, &out));
  EXPECT_TRUE(out.empty());
}

// ---- pictures ------------------------------------------------------------------------------

TEST(SkinImage, DecodesToPremultipliedBgraAndNotesAlpha) {
  Image image;
  ASSERT_TRUE(image.Reload(Png(2, 1, {200, 100, 50, 255, 200, 100, 50, 128}).data(),
                           Png(2, 1, {200, 100, 50, 255, 200, 100, 50, 128}).size()));
  EXPECT_EQ(image.m_nWidth, 2);
  EXPECT_EQ(image.m_nHeight, 1);
  EXPECT_TRUE(image.m_bHasAlpha);
  EXPECT_FALSE(image.m_bKeepPixels);
  EXPECT_TRUE(image.m_keptPixels.empty());
  BITMAP bm;
  ASSERT_NE(GetObject(image.m_hBitmap, sizeof bm, &bm), 0);
  const uint8_t* p = static_cast<uint8_t*>(bm.bmBits);
  const uint8_t want[8] = {50, 100, 200, 255, 50 * 128 / 255, 100 * 128 / 255, 200 * 128 / 255, 128};
  EXPECT_EQ(std::memcmp(p, want, 8), 0);

  Image opaque;
  const auto png = SolidPng(3, 3, 1, 2, 3);
  ASSERT_TRUE(opaque.Reload(png.data(), png.size()));
  EXPECT_FALSE(opaque.m_bHasAlpha);
}

TEST(SkinImage, MarkerByteKeepsThePixels) {
  std::vector<uint8_t> marked{1};
  const auto png = Png(2, 1, {10, 20, 30, 255, 40, 50, 60, 0});
  marked.insert(marked.end(), png.begin(), png.end());
  Image image;
  ASSERT_TRUE(image.Reload(marked.data(), marked.size()));
  EXPECT_TRUE(image.m_bKeepPixels);
  EXPECT_EQ(image.m_keptPixels, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 0}));
  EXPECT_EQ(image.m_nWidth, 2);
}

TEST(SkinImage, DamagedOrAbsurdPicturesGiveNoImage) {
  const auto png = SolidPng(4, 4, 9, 9, 9);
  std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  std::vector<uint8_t> huge = png;  // width field of the header set to 100000
  huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;
  const std::vector<uint8_t> cases[] = {{}, {1}, Bytes("not a picture"), truncated, huge};
  for (const auto& bytes : cases) {
    Image image;
    EXPECT_FALSE(image.Reload(bytes.data(), bytes.size()));
    EXPECT_TRUE(image.IsEmpty());
    Canvas canvas(4, 4, RGB(1, 2, 3));
    DrawImage(canvas.dc, RECT{0, 0, 4, 4}, &image);
    EXPECT_EQ(canvas.At(1, 1), RGB(1, 2, 3));
  }
}

TEST(SkinImage, TintTurnsAccentHuesAndKeepsWarmAndGreyPixels) {
  // A blue accent, a skin-tone orange and a grey.
  std::vector<uint8_t> marked{1};
  const auto png = Png(3, 1, {0x3D, 0x8B, 0xFF, 255, 0xE0, 0x90, 0x60, 255, 0x80, 0x80, 0x80, 255});
  marked.insert(marked.end(), png.begin(), png.end());
  Image image;
  ASSERT_TRUE(image.Reload(marked.data(), marked.size()));
  ASSERT_TRUE(image.Tint(128, 100, 100));  // half a turn
  BITMAP bm;
  GetObject(image.m_hBitmap, sizeof bm, &bm);
  const uint8_t* p = static_cast<uint8_t*>(bm.bmBits);
  // Blue turned half way round the wheel: orange-ish, red above blue.
  EXPECT_GT(p[2], p[0]);
  // The warm pixel keeps its hue (within rounding).
  EXPECT_NEAR(p[6], 0xE0, 3);
  EXPECT_NEAR(p[5], 0x90, 3);
  EXPECT_NEAR(p[4], 0x60, 3);
  // Grey stays grey.
  EXPECT_EQ(p[8], p[9]);
  EXPECT_EQ(p[9], p[10]);
  // Lightness scales grey too; kept pixels are the source of every tint, so tints do not pile up.
  ASSERT_TRUE(image.Tint(0, 100, 50));
  EXPECT_NEAR(p[8], 0x40, 2);
  EXPECT_LT(p[0], 0xC0);  // the accent is darker too
  EXPECT_GT(p[0], p[2]);  // and blue again: hue 0 leaves it
  Image plain;
  const auto solid = SolidPng(1, 1, 1, 2, 3);
  ASSERT_TRUE(plain.Reload(solid.data(), solid.size()));
  EXPECT_FALSE(plain.Tint(10, 100, 100));
}

// A 6 x 6 picture with a 2-pixel grid on every side: nine regions of nine colours.
TEST(SkinImage, NineSliceIsPixelExact) {
  const uint8_t colours[9][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},  {255, 255, 0}, {0, 255, 255},
                                 {255, 0, 255}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}};
  auto region = [](int v, int size) { return v < 2 ? 0 : v >= size - 2 ? 2 : 1; };
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint8_t* c = colours[region(y, 6) * 3 + region(x, 6)];
      rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    }
  for (bool alpha : {false, true}) {
    std::vector<uint8_t> pixels = rgba;
    if (alpha) pixels[3] = 254;  // one pixel not opaque: the blended path
    const auto png = Png(6, 6, pixels);
    Image image;
    ASSERT_TRUE(image.Reload(png.data(), png.size()));
    ASSERT_EQ(image.m_bHasAlpha, alpha);
    Canvas canvas(24, 20, RGB(7, 7, 7));
    const uint8_t grid[4] = {2, 2, 2, 2};
    DrawImageMaybeGrid(canvas.dc, RECT{2, 3, 22, 17}, &image, grid);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x) {
        COLORREF want = RGB(7, 7, 7);
        if (x >= 2 && x < 22 && y >= 3 && y < 17) {
          const uint8_t* c = colours[region(y - 3, 14) * 3 + region(x - 2, 20)];
          want = RGB(c[0], c[1], c[2]);
        }
        if (alpha && x == 2 && y == 3) continue;  // the one blended pixel
        ASSERT_EQ(canvas.At(x, y), want) << (alpha ? "alpha " : "") << x << "," << y;
      }
  }
}

TEST(SkinImage, GridValuesBeyondThePictureDoNotReadOutsideIt) {
  const auto png = SolidPng(4, 4, 0, 200, 0);
  Image image;
  ASSERT_TRUE(image.Reload(png.data(), png.size()));
  Canvas canvas(10, 10, RGB(0, 0, 0));
  DrawImageGrid(canvas.dc, RECT{0, 0, 10, 10}, &image, 255, 255, 255, 255);
  DrawImageGrid(canvas.dc, RECT{0, 0, 10, 10}, &image, -5, 3, 200, -1);
  DrawImageGrid(canvas.dc, RECT{5, 5, 2, 2}, &image, 1, 1, 1, 1);  // inverted rectangle: nothing
  EXPECT_EQ(canvas.At(0, 0), RGB(0, 200, 0));
}

// ---- value forms and styles ----------------------------------------------------------------

TEST(SkinValues, ColoursNeedTheHashAndUseColorrefOrder) {
  COLORREF c = 0x123456;
  EXPECT_TRUE(ParseSkinColor("#0000FF", &c));
  EXPECT_EQ(GetRValue(c), 255);  // the value is a COLORREF: 0000FF is red
  EXPECT_EQ(GetBValue(c), 0);
  c = 0x123456;
  for (const char* bad : std::initializer_list<const char*>{"0000FF", "", "#", "#12G", "#FF ", nullptr}) {
    EXPECT_FALSE(ParseSkinColor(bad, &c)) << (bad ? bad : "null");
    EXPECT_EQ(c, 0x123456u);
  }
  uint8_t b[4];
  ParseSkinBytes("300,-1,7", b);
  EXPECT_EQ(b[0], 44);
  EXPECT_EQ(b[1], 255);
  EXPECT_EQ(b[2], 7);
  EXPECT_EQ(b[3], 0);
}

TEST(SkinStyles, StyleDocumentsCreateTheirClassWithDefaults) {
  struct Case {
    const char* doc;
    bool made;
  } cases[] = {
      {"<Style><Config type=\"Button\"><Prop textColor=\"#00FF00\" scaleGrid=\"6,6,6,6\" downOffset=\"1\"/></Config></Style>", true},
      {"<Style><Config kind=\"ComboBox\"/></Style>", true},  // the attribute's name is not examined
      {"<Style><Config type=\"Gizmo\"/></Style>", false},    // another type: no style
      {"<Style><Other type=\"Button\"/></Style>", false},
      {"<Config type=\"Button\"/>", false},
      {"<Style><Config type=\"Button\"></Style>", false},  // malformed
      {"", false},
      {"<Style><Config/></Style>", false},
  };
  for (const Case& c : cases) {
    auto style = CreateStyleFromDocument(c.doc, std::strlen(c.doc));
    EXPECT_EQ(style != nullptr, c.made) << c.doc;
  }
  auto button = CreateStyleFromDocument(cases[0].doc, std::strlen(cases[0].doc));
  auto* b = dynamic_cast<Style_button*>(button.get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Props().textColor, 0x00FF00u);
  EXPECT_EQ(b->Props().grid[2], 6);
  EXPECT_TRUE(b->Props().downOffset);
  auto combo = CreateStyleFromDocument(cases[1].doc, std::strlen(cases[1].doc));
  EXPECT_EQ(dynamic_cast<StyleBase*>(combo.get())->Props().itemHeight, 22);
  const char* toggle_icon = "<Style><Config t=\"ToggleIconButton\"><Prop downOffset=\"0\"/></Config></Style>";
  auto ti = CreateStyleFromDocument(toggle_icon, std::strlen(toggle_icon));
  EXPECT_TRUE(dynamic_cast<StyleBase*>(ti.get())->Props().downOffset);  // not its attribute
  EXPECT_EQ(dynamic_cast<StyleBase*>(ti.get())->Props().iconGap, 6);
  const char* check = "<Style><Config t=\"CheckButton\"><Prop itemHeight=\"-5\" textColor=\"FF0000\"/></Config></Style>";
  auto cb = CreateStyleFromDocument(check, std::strlen(check));
  EXPECT_EQ(dynamic_cast<StyleBase*>(cb.get())->Props().iconGap, 3);
  EXPECT_EQ(dynamic_cast<StyleBase*>(cb.get())->Props().textColor, 0u);  // no "#": unchanged
  EXPECT_EQ(dynamic_cast<StyleBase*>(cb.get())->Props().itemHeight, 0);  // not a CheckButton attribute
}

TEST(SkinStyles, ReloadReplacesTheValuesInPlace) {
  const char* first = "<Style><Config t=\"Edit\"><Prop margin=\"1,2,3,4\" multiline=\"1\"/></Config></Style>";
  const char* second = "<Style><Config t=\"Edit\"><Prop margin=\"5,5,5,5\"/></Config></Style>";
  auto style = CreateStyleFromDocument(first, std::strlen(first));
  auto* edit = dynamic_cast<Style_edit*>(style.get());
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->Props().multiline);
  ASSERT_TRUE(edit->Reload(second, std::strlen(second)));
  EXPECT_FALSE(edit->Props().multiline);
  EXPECT_EQ(edit->Props().margin[0], 5);
  EXPECT_FALSE(edit->Reload("<junk", 5));
  EXPECT_EQ(edit->Props().margin[0], 0);  // a style that cannot be read is emptied, not half-kept
}

TEST(SkinStyles, ButtonDrawsTheSkinOfItsState) {
  const auto up = SolidPng(4, 4, 10, 10, 10), over = SolidPng(4, 4, 20, 20, 20), down = SolidPng(4, 4, 30, 30, 30),
             disabled = SolidPng(4, 4, 40, 40, 40);
  const std::string doc =
      "<Style><Config t=\"Button\"><Prop upSkin=\"u.png\" overSkin=\"o.png\" downSkin=\"d.png\" "
      "disabledSkin=\"x.png\"/></Config></Style>";
  ASSERT_TRUE(OpenSkin(WriteArchive("s.rdb", {{"u.png", up}, {"o.png", over}, {"d.png", down}, {"x.png", disabled},
                                              {"btn", Bytes(doc)}})));
  Style* style = GetStyle("btn");
  ASSERT_NE(style, nullptr);
  struct Case {
    unsigned state;
    int grey;
  } cases[] = {{0, 10}, {DXS_HOVER, 20}, {DXS_PRESSED, 30}, {DXS_CHECKED, 30}, {DXS_HOVER | DXS_PRESSED, 30},
               {DXS_DISABLED | DXS_PRESSED, 40}};
  for (const Case& c : cases) {
    Canvas canvas(8, 8, RGB(0, 0, 0));
    style->DrawRect(canvas.dc, RECT{0, 0, 8, 8}, c.state);
    EXPECT_EQ(canvas.At(4, 4), RGB(c.grey, c.grey, c.grey)) << c.state;
  }
  CloseSkin();
}

// ---- fonts and the manager ----------------------------------------------------------------

TEST_F(SkinClosed, FontTableFollowsItsRules) {
  const std::string fonts =
      "<Fonts><Font face=\"NoName\" size=\"20\"/>"
      "<Font name=\"default\" face=\"WenQuanYi Zen Hei\" size=\"12\"/>"
      "<Font name=\"title\" size=\"14\" bold=\"true\" underline=\"true\"/>"
      "<Font name=\"title\" size=\"30\"/>"
      "<Font name=\"plain\" bold=\"false\"/></Fonts>";
  ASSERT_TRUE(OpenSkin(WriteArchive("f.rdb", {{"Window/font", Bytes(fonts)}})));
  HFONT def = GetDefaultFont();
  ASSERT_NE(def, nullptr);
  LOGFONT lf;
  ASSERT_NE(GetObject(def, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, -12);  // the first font with a name, not the nameless one
  EXPECT_STREQ(lf.lfFaceName, "WenQuanYi Zen Hei");
  EXPECT_EQ(GetFont("default"), nullptr);  // the default font is not in the map
  HFONT title = GetFont("title");
  ASSERT_NE(title, nullptr);
  ASSERT_NE(GetObject(title, sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfHeight, -14);  // the second "title" is ignored
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfUnderline, 1);
  ASSERT_NE(GetObject(GetFont("plain"), sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(GetFont("missing"), nullptr);
}

TEST_F(SkinClosed, SharedObjectsAndEntryData) {
  ASSERT_TRUE(OpenSkin(WriteArchive("m.rdb", {{"a.png", SolidPng(2, 2, 1, 2, 3)},
                                              {"bad.png", Bytes("garbage")},
                                              {"Window/x", Bytes("<Window/>")}})));
  Image* a = GetImage("a.png");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetImage("a.png"), a);
  EXPECT_EQ(CRescManager::Instance()->Entry("a.png")->uses, 2);
  EXPECT_EQ(GetImage("bad.png"), nullptr);
  EXPECT_EQ(GetImage("A.png"), nullptr);  // names are case-sensitive
  EXPECT_EQ(GetStyle("a.png"), nullptr);  // a picture is no style
  size_t size = 0;
  const char* data = GetEntryData("Window/x", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 9u);
  EXPECT_EQ(data[size], 0);
  EXPECT_EQ(GetEntryData("Window/none", &size), nullptr);
  EXPECT_EQ(size, 0u);
}

TEST_F(SkinClosed, WithoutAnArchiveEveryLookupGivesNone) {
  EXPECT_FALSE(OpenSkin("/nonexistent/skin.rdb"));
  EXPECT_NE(CRescManager::Instance(), nullptr);
  EXPECT_EQ(GetImage("a.png"), nullptr);
  EXPECT_EQ(GetStyle("checkbox"), nullptr);
  EXPECT_EQ(GetDefaultFont(), nullptr);
  EXPECT_FALSE(SwitchSkin("/nonexistent/other.rdb"));
  CloseSkin();
  EXPECT_EQ(CRescManager::Instance(), nullptr);
  EXPECT_EQ(GetImage("a.png"), nullptr);
}

TEST_F(SkinClosed, SwitchReloadsObjectsInPlaceAndRefusesOtherCounts) {
  const std::string check = "<Style><Config t=\"CheckButton\"><Prop upIcon=\"i.png\" textColor=\"#0000FF\"/></Config></Style>";
  const std::string check2 = "<Style><Config t=\"CheckButton\"><Prop upIcon=\"i.png\" textColor=\"#00FF00\"/></Config></Style>";
  ASSERT_TRUE(OpenSkin(WriteArchive("one.rdb", {{"i.png", SolidPng(2, 2, 255, 0, 0)},
                                                {"only-in-one.png", SolidPng(1, 1, 9, 9, 9)},
                                                {"checkbox", Bytes(check)}})));
  Image* icon = GetImage("i.png");
  Image* gone = GetImage("only-in-one.png");
  auto* style = dynamic_cast<StyleBase*>(GetStyle("checkbox"));
  ASSERT_TRUE(icon && gone && style);
  EXPECT_EQ(CRescManager::Instance()->DefaultStyle("checkbox"), style);
  EXPECT_EQ(style->Props().up, icon);

  EXPECT_FALSE(SwitchSkin(WriteArchive("short.rdb", {{"i.png", SolidPng(2, 2, 0, 0, 255)}})));
  EXPECT_EQ(style->Props().textColor, 0x0000FFu);  // the current skin stays

  ASSERT_TRUE(SwitchSkin(WriteArchive("two.rdb", {{"i.png", SolidPng(3, 3, 0, 0, 255)},
                                                  {"only-in-two.png", SolidPng(1, 1, 1, 1, 1)},
                                                  {"checkbox", Bytes(check2)}})));
  EXPECT_EQ(GetImage("i.png"), icon);  // the same object, new pixels
  EXPECT_EQ(icon->m_nWidth, 3);
  EXPECT_EQ(GetStyle("checkbox"), style);
  EXPECT_EQ(style->Props().textColor, 0x00FF00u);
  EXPECT_EQ(style->Props().up, icon);
  // The name the new skin lacks keeps its object and no index into the new archive.
  const CRescManager::EntryRecord* rec = CRescManager::Instance()->Entry("only-in-one.png");
  ASSERT_NE(rec, nullptr);
  EXPECT_FALSE(rec->available);
  EXPECT_EQ(rec->index, -1);
  EXPECT_EQ(GetImage("only-in-one.png"), gone);
  EXPECT_EQ(gone->m_nWidth, 1);
  size_t size = 0;
  EXPECT_EQ(GetEntryData("only-in-one.png", &size), nullptr);
  // A name only the new skin has can be loaded.
  EXPECT_NE(GetImage("only-in-two.png"), nullptr);
}

// Where the state-drawn parts land: icons at their natural size, drop buttons against the edge,
// slider bands on either side of the thumb, scroll-bar arrows by whether the bar can scroll.
TEST_F(SkinClosed, StylesPlaceTheirPartsWhereTheControlsExpectThem) {
  const std::string check = "<Style><Config t=\"CheckButton\"><Prop upIcon=\"red.png\" checkedUpIcon=\"blue.png\"/></Config></Style>";
  const std::string combo = "<Style><Config t=\"ComboBox\"><Prop upSkin=\"grey.png\" dropBtn=\"red.png\"/></Config></Style>";
  const std::string slider =
      "<Style><Config t=\"Slider\"><Prop barSkin=\"band_grey.png\" trackSkin=\"band_blue.png\" thumbUpSkin=\"red.png\"/>"
      "</Config></Style>";
  const std::string scroll =
      "<Style><Config t=\"ScrollBar\"><Prop upArrowUpSkin=\"blue.png\" upArrowDisabledSkin=\"grey.png\" "
      "thumbUpSkin=\"red.png\"/></Config></Style>";
  ASSERT_TRUE(OpenSkin(WriteArchive("parts.rdb", {{"red.png", SolidPng(6, 4, 255, 0, 0)},
                                                  {"blue.png", SolidPng(6, 4, 0, 0, 255)},
                                                  {"grey.png", SolidPng(4, 4, 128, 128, 128)},
                                                  {"band_grey.png", SolidPng(4, 2, 128, 128, 128)},
                                                  {"band_blue.png", SolidPng(4, 2, 0, 0, 255)},
                                                  {"check", Bytes(check)},
                                                  {"combo", Bytes(combo)},
                                                  {"slider", Bytes(slider)},
                                                  {"scroll", Bytes(scroll)}})));
  const COLORREF bg = RGB(1, 1, 1), red = RGB(255, 0, 0), blue = RGB(0, 0, 255), grey = RGB(128, 128, 128);
  {
    // Check box: the icon 2 pixels from the left, centred vertically (rows 3..6 of 10), no background.
    Canvas canvas(40, 10, bg);
    GetStyle("check")->DrawRect(canvas.dc, RECT{0, 0, 40, 10}, 0);
    EXPECT_EQ(canvas.At(1, 5), bg);
    EXPECT_EQ(canvas.At(2, 3), red);
    EXPECT_EQ(canvas.At(7, 6), red);
    EXPECT_EQ(canvas.At(8, 5), bg);
    EXPECT_EQ(canvas.At(4, 2), bg);
    EXPECT_EQ(canvas.At(4, 7), bg);
    GetStyle("check")->DrawRect(canvas.dc, RECT{0, 0, 40, 10}, DXS_CHECKED);
    EXPECT_EQ(canvas.At(4, 5), blue);
  }
  {
    // Combo box: the drop button at its natural size against the right edge.
    Canvas canvas(30, 10, bg);
    GetStyle("combo")->DrawRect(canvas.dc, RECT{0, 0, 30, 10}, 0);
    EXPECT_EQ(canvas.At(23, 5), grey);
    EXPECT_EQ(canvas.At(24, 5), red);
    EXPECT_EQ(canvas.At(29, 5), red);
    EXPECT_EQ(canvas.At(26, 2), grey);
  }
  {
    // Slider without a control: the thumb is a square at the left; the track runs to its centre,
    // the bar from there on, each a band of its picture's height.
    Canvas canvas(40, 10, bg);
    GetStyle("slider")->DrawRect(canvas.dc, RECT{0, 0, 40, 10}, 0);
    EXPECT_EQ(canvas.At(5, 1), red);   // thumb 0..10
    EXPECT_EQ(canvas.At(20, 4), grey);  // bar band rows 4..5
    EXPECT_EQ(canvas.At(20, 3), bg);
    EXPECT_EQ(canvas.At(39, 5), grey);
  }
  {
    // Scroll bar: the up arrow is its up skin while the bar can scroll, its disabled skin when the
    // bar is disabled, and the thumb is not drawn then.
    Canvas canvas(10, 60, bg);
    GetStyle("scroll")->DrawRect(canvas.dc, RECT{0, 0, 10, 60}, 0);
    EXPECT_EQ(canvas.At(5, 5), blue);
    EXPECT_EQ(canvas.At(5, 15), red);  // the thumb below the arrow
    GetStyle("scroll")->DrawRect(canvas.dc, RECT{0, 0, 10, 60}, DXS_DISABLED);
    EXPECT_EQ(canvas.At(5, 5), grey);
  }
}

TEST_F(SkinClosed, OpeningAnotherArchiveLeavesNoIndexOfTheOldOne) {
  ASSERT_TRUE(OpenSkin(WriteArchive("first.rdb", {{"a.png", SolidPng(1, 1, 1, 1, 1)}, {"b.png", SolidPng(2, 2, 2, 2, 2)}})));
  Image* b = GetImage("b.png");
  ASSERT_NE(b, nullptr);
  // The second archive has other entries at those indexes.
  ASSERT_TRUE(OpenSkin(WriteArchive("second.rdb", {{"b.png", SolidPng(3, 3, 3, 3, 3)}, {"c.png", SolidPng(4, 4, 4, 4, 4)}})));
  EXPECT_EQ(GetImage("b.png"), b);
  EXPECT_EQ(b->m_nWidth, 3);  // reloaded from the new archive
  EXPECT_EQ(GetImage("a.png"), nullptr);  // never loaded, and gone
  ASSERT_NE(GetImage("c.png"), nullptr);
  EXPECT_EQ(GetImage("c.png")->m_nWidth, 4);
}
