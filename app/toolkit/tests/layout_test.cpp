// Layouts: building the element tree from a small archive, re-applying it, and refusing
// documents that do not fit.

#include <gtest/gtest.h>

#include "app/toolkit/dxButton.h"
#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxLayout.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "app/toolkit/tests/skin_test_support.h"

using namespace platform;
using namespace skin_test;

namespace {

// The document packs the cases the tests below check: a duplicate id 2, an unknown Gadget tag
// holding a Button, a margin of 300, a Button carrying the discard key with a Label inside, a
// negative width, and a grid with zero rows and a huge column count.
const char* kMain = R"(<?xml version="1.0" encoding="utf-8"?>
<Window initSize="0,0" minSize="300,200" border="1,2,3,4" roundCorner="10,10" style="bg" custom="7">
  <StackPanel id="1" padding="4,4,4,4">
    <Button id="2" x="5" y="6" width="80" height="28" text="OK" style="btn" tooltip="first"/>
    <Label id="2" margin="300" height="20" text="duplicate id"/>
    <Gadget id="9"><Button id="10"/></Gadget>
    <Canvas id="3" height="40" visible="0" group="1">
      <CheckBox id="4" anchor="1,2,3,4" width="-20" height="20" horizontalAlign="right"/>
      <Button id="11" discard_afmjplqe="1"><Label id="12"/></Button>
    </Canvas>
    <UniformGrid id="5" rows="0" columns="1000000000" height="30" dock="bottom"><Edit id="6"/></UniformGrid>
  </StackPanel>
</Window>)";

const char* kBg = R"(<Style><Config t="Background"><Prop img="bg.png"/></Config></Style>)";
const char* kBtn = R"(<Style><Config t="Button"><Prop upSkin="bg.png" textColor="#FFFFFF"/></Config></Style>)";
const char* kCheck = R"(<Style><Config t="CheckButton"><Prop upIcon="bg.png"/></Config></Style>)";

// Each test starts from a fresh archive holding every layout and style it looks up.
struct LayoutTest : ::testing::Test {
  void SetUp() override {
    std::string main = kMain;
    // Besides main, the archive holds bigger (a StackPanel with eight Buttons, nine elements in
    // all), broken (an unclosed StackPanel), other (a Dialog root instead of Window), and fonts (a
    // font table); the checkbox entry is the default style a CheckBox gets without a style
    // attribute.
    ASSERT_TRUE(OpenSkin(WriteArchive("layout.rdb",
                                      {{"Window/main", Bytes(main)},
                                       {"Window/bigger", Bytes("<Window><StackPanel><Button/><Button/><Button/>"
                                                               "<Button/><Button/><Button/><Button/><Button/>"
                                                               "</StackPanel></Window>")},
                                       {"Window/broken", Bytes("<Window><StackPanel></Window>")},
                                       {"Window/other", Bytes("<Dialog><Button/></Dialog>")},
                                       {"Window/fonts", Bytes("<Fonts><Font name=\"f\" size=\"13\"/></Fonts>")},
                                       {"bg.png", SolidPng(4, 4, 30, 32, 35)},
                                       {"bg", Bytes(kBg)},
                                       {"btn", Bytes(kBtn)},
                                       {"checkbox", Bytes(kCheck)}})));
  }
  // Closing the skin keeps one test's archive from leaking into the next.
  void TearDown() override { CloseSkin(); }
};

}  // namespace

// Element order is depth first: StackPanel, Button, Label, Canvas, CheckBox, UniformGrid, Edit;
// Button 11 and its Label are dropped by the discard key, so the Canvas keeps one child.
TEST_F(LayoutTest, BuildsTheTreeDepthFirstInDocumentOrder) {
  dxWindowImpl window;
  ASSERT_TRUE(window.LoadLayout("main"));
  // Window attributes.
  EXPECT_EQ(window.m_szMin.cx, 300);
  EXPECT_EQ(window.m_border[3], 4);
  EXPECT_EQ(window.m_roundCorner[0], 10);
  EXPECT_NE(window.m_pWndStyle, nullptr);
  // Built: StackPanel, Button, Label, Canvas, CheckBox, UniformGrid, Edit (the unknown Gadget
  // and everything in it are skipped).
  ASSERT_EQ(window.m_vecAllElements.size(), 7u);
  ASSERT_EQ(window.RootChildren().size(), 1u);
  auto* stack = dynamic_cast<dxStackPanel*>(window.RootChildren()[0]);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->m_padding[0], 4);
  ASSERT_EQ(stack->Children().size(), 4u);
  auto* button = dynamic_cast<dxButton*>(stack->Children()[0]);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetText(), "OK");
  // x and y land in the left and top margins.
  EXPECT_EQ(button->m_margin[0], 5);
  EXPECT_EQ(button->m_margin[1], 6);
  EXPECT_EQ(button->m_nWidth, 80);
  EXPECT_EQ(button->m_pStyle, GetStyle("btn"));
  EXPECT_EQ(button->m_strTooltip, "first");
  EXPECT_EQ(button->m_pOwner, &window);
  // margin 300 keeps its low 8 bits: 44 on every side.
  dxElement* label = stack->Children()[1];
  for (int m : label->m_margin) EXPECT_EQ(m, 44);
  // The first element with an id is the one the map knows.
  EXPECT_EQ(window.FindControl(2), button);
  EXPECT_EQ(window.FindControl(10), nullptr);
  EXPECT_EQ(window.FindControl(11), nullptr);
  auto* canvas = dynamic_cast<dxCanvas*>(window.FindControl(3));
  ASSERT_NE(canvas, nullptr);
  EXPECT_FALSE(canvas->IsVisible());
  EXPECT_TRUE(canvas->m_dwLayout & DXL_GROUP);
  ASSERT_EQ(canvas->Children().size(), 1u);
  dxElement* check = window.FindControl(4);
  EXPECT_EQ(canvas->Children()[0], check);
  EXPECT_EQ(check->m_margin[2], 3);
  EXPECT_EQ(check->m_nWidth, 0);  // a negative size means no size
  EXPECT_EQ(check->m_dwLayout & DXL_HMASK, DXL_RIGHT);
  // No style attribute, so the default style registered under checkbox applies.
  EXPECT_EQ(check->m_pStyle, CRescManager::Instance()->DefaultStyle("checkbox"));
  dxElement* grid = window.FindControl(5);
  EXPECT_EQ(grid->m_dwLayout & (DXL_HMASK | DXL_VMASK), DXL_DOCK_BOTTOM);
  // A grid without rows lays nothing out and survives an absurd column count.
  window.ArrangeWindow(0, RECT{0, 0, 400, 300});
  EXPECT_TRUE(IsRectEmpty(&window.FindControl(6)->m_rc));
  // Worked numbers: left is border 1 + padding 4 + x 5 = 10, and top is border 2 + padding 4 + y 6
  // = 12.
  EXPECT_EQ(button->m_rc.left, 1 + 4 + 5);
  EXPECT_EQ(button->m_rc.top, 2 + 4 + 6);
}

TEST_F(LayoutTest, DiscardKeyDropsTheElementWithItsContents) {
  EXPECT_EQ(dxHash("discard_afmjplqe"), kDiscardAttributeHash);
  dxWindowImpl window;
  ASSERT_TRUE(window.LoadLayout("main"));
  EXPECT_EQ(window.FindControl(11), nullptr);
  EXPECT_EQ(window.FindControl(12), nullptr);
}

TEST_F(LayoutTest, ReloadAppliesTheAttributesToTheSameObjects) {
  dxWindowImpl window;
  ASSERT_TRUE(window.LoadLayout("main"));
  const auto before = window.m_vecAllElements;
  // Index 2 is the Label in depth-first order, after StackPanel and Button.
  dxElement* label = before[2];
  label->m_margin[0] = 3;
  label->m_rc = RECT{1, 1, 5, 5};
  ASSERT_TRUE(window.ReloadLayout("main"));
  EXPECT_EQ(window.m_vecAllElements, before);
  // The reload writes the document's attributes back over the edit, so the margin returns to 44
  // and the rectangle is cleared until the next arrange.
  EXPECT_EQ(label->m_margin[0], 44);
  EXPECT_TRUE(IsRectEmpty(&label->m_rc));
  // A second LoadLayout on a built window re-applies instead of building again.
  ASSERT_TRUE(window.LoadLayout("main"));
  EXPECT_EQ(window.m_vecAllElements, before);
}

TEST_F(LayoutTest, ReloadWithMoreElementsThanTheWindowStopsAndFails) {
  dxWindowImpl window;
  ASSERT_TRUE(window.LoadLayout("main"));
  const size_t count = window.m_vecAllElements.size();
  EXPECT_FALSE(window.ReloadLayout("bigger"));  // nine elements against seven
  // The failed reload adds no elements to the window.
  EXPECT_EQ(window.m_vecAllElements.size(), count);
}

TEST_F(LayoutTest, MissingMalformedOrForeignLayoutsFailAndLeaveTheWindowEmpty) {
  // Each name fails for a different reason: absent entry, malformed XML, wrong root tag, an image
  // instead of a document, and an empty name.
  for (const char* name : {"missing", "broken", "other", "bg.png", ""}) {
    dxWindowImpl window;
    EXPECT_FALSE(window.LoadLayout(name)) << name;
    EXPECT_TRUE(window.m_vecAllElements.empty()) << name;
    EXPECT_TRUE(window.RootChildren().empty()) << name;
    EXPECT_FALSE(window.ReloadLayout(name)) << name;
  }
  dxWindowImpl window;
  EXPECT_FALSE(window.LoadLayout(std::string(300, 'a').c_str()));  // longer than a layout name can be
  // The font table through a layout.
  EXPECT_TRUE(window.LoadLayout("fonts"));
  EXPECT_NE(GetDefaultFont(), nullptr);  // the first font of a table is the default one
}

TEST_F(LayoutTest, AStyleOfAnotherTypeLeavesTheElementUnstyled) {
  // This archive replaces the one from SetUp, so btn's upSkin resolves to the 2 x 2 red bg.png
  // here; TearDown closes it.
  ASSERT_TRUE(OpenSkin(WriteArchive("other.rdb",
                                    {{"Window/w", Bytes("<Window><Canvas style=\"odd\"><Button id=\"1\" style=\"btn\" width=\"20\" "
                                                        "height=\"10\"/></Canvas></Window>")},
                                     {"odd", Bytes("<Style><Config t=\"Gizmo\"><Prop img=\"bg.png\"/></Config></Style>")},
                                     {"bg.png", SolidPng(2, 2, 200, 0, 0)},
                                     {"btn", Bytes(kBtn)}})));
  dxWindowImpl window;
  ASSERT_TRUE(window.LoadLayout("w"));
  ASSERT_EQ(window.RootChildren().size(), 1u);
  dxElement* canvas = window.RootChildren()[0];
  EXPECT_EQ(canvas->m_pStyle, nullptr);
  // A style whose Config type matches no control fails to load at all, and the Canvas stays
  // without one.
  EXPECT_EQ(GetStyle("odd"), nullptr);
  // Painted: only the child draws (its button skin), the canvas leaves the buffer as it was.
  HDC dc = CreateCompatibleDC(nullptr);
  // Canvas and Button share the 40 x 20 origin; the 20 x 10 Button covers (5, 5) but not (30, 15).
  HBITMAP bmp = CreateCompatibleBitmap(nullptr, 40, 20);
  HGDIOBJ old = SelectObject(dc, bmp);
  window.ArrangeWindow(0, RECT{0, 0, 40, 20});
  window.Paint(dc, RECT{0, 0, 40, 20});
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(200, 0, 0));  // the button skin of this archive
  // Masking drops the top byte so only the RGB channels are compared.
  EXPECT_EQ(GetPixel(dc, 30, 15) & 0xFFFFFF, 0u);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}
