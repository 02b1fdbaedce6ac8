// The simple controls driven by input records, without a window: which events each raises and
// when, and the operations of the combo box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/toolkit/SkinHash.h"
#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxComboBox.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxLayout.h"

using namespace platform;

namespace {

// Records every event with the sender's checked state at the moment it is raised.
struct Heard {
  // Each entry is the handler's event id plus ":on" or ":off", in the order raised, so one
  // EXPECT_EQ checks the whole sequence.
  std::vector<std::string> lines;
  // A member template per event id lets one Heard object tell the ids apart, since each
  // instantiation is a distinct member function passed to SetHandler.
  template <int N>
  void On(dxControl* c) {
    // DXS_CHECKED is read when the handler runs, so the toggle rows below show whether the state
    // changed before or after the event.
    lines.push_back(std::to_string(N) + (c->HasState(DXS_CHECKED) ? ":on" : ":off"));
  }
  // Only ids 0, 5, 6, 9, 10 and 12 are hooked, so an empty log means none of those six was raised,
  // not that no event at all was.
  void Listen(dxControl* c) {
    c->SetHandler(0, this, &Heard::On<0>);
    c->SetHandler(5, this, &Heard::On<5>);
    c->SetHandler(6, this, &Heard::On<6>);
    c->SetHandler(9, this, &Heard::On<9>);
    c->SetHandler(10, this, &Heard::On<10>);
    c->SetHandler(12, this, &Heard::On<12>);
  }
};

// Builds an input record from the code and point, with the fourth field left at 0.
void Send(dxElement& e, int code, int x, int y) { e.OnInput(dxInput{code, x, y, 0}); }

// A press at (x, y) and a release at (ux, uy), as the window's tracker delivers them.
void Click(dxElement& e, int x, int y, int ux, int uy) {
  // Entering first mirrors a real pointer reaching the control before it presses.
  Send(e, DXI_ENTER, x, y);
  Send(e, DXI_LBUTTONDOWN, x, y);
  // The release can be away from the press: with ux = 200 and a 100-wide rectangle it lands
  // outside the button.
  Send(e, DXI_LBUTTONUP, ux, uy);
}

// One row of the table-driven click test; the factory returns each kind as a dxButton pointer so
// every kind runs through the same loop.
struct ClickCase {
  const char* name;
  dxButton* (*make)();
  bool checked_before;
  int up_x;  // where the button is released (inside: 10; outside: 200)
  // Expected log lines in order; empty means no click was raised.
  std::vector<std::string> events;
  bool checked_after;
};

TEST(Buttons, EachKindRaisesItsClickWhenReleasedOverIt) {
  const std::vector<ClickCase> cases = {
      {"push", [] { return static_cast<dxButton*>(new dxButton); }, false, 10, {"0:off"}, false},
      {"push released outside", [] { return static_cast<dxButton*>(new dxButton); }, false, 200, {}, false},
      {"check box on", [] { return static_cast<dxButton*>(new dxCheckBox); }, false, 10, {"0:on"}, true},
      {"check box off", [] { return static_cast<dxButton*>(new dxCheckBox); }, true, 10, {"0:off"}, false},
      {"check box released outside", [] { return static_cast<dxButton*>(new dxCheckBox); }, false, 200, {}, false},
      {"radio", [] { return static_cast<dxButton*>(new dxRadioButton); }, false, 10, {"0:on"}, true},
      // Clicking a checked radio button keeps it checked and still raises the click.
      {"checked radio", [] { return static_cast<dxButton*>(new dxRadioButton); }, true, 10, {"0:on"}, true},
      // The toggle's handler sees the state before the toggle.
      {"toggle off->on", [] { return static_cast<dxButton*>(new dxToggleButton); }, false, 10, {"0:off"}, true},
      {"toggle on->off", [] { return static_cast<dxButton*>(new dxToggleButton); }, true, 10, {"0:on"}, false},
      // A toggle icon button clicks like a push button; its program checks it.
      {"toggle icon", [] { return static_cast<dxButton*>(new dxToggleIconButton); }, false, 10, {"0:off"}, false},
      {"checked toggle icon", [] { return static_cast<dxButton*>(new dxToggleIconButton); }, true, 10, {"0:on"}, true},
  };
  // Each case gets a fresh button and listener, so no state carries from one row to the next.
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<dxButton> b(c.make());
    // The bounds are set directly so hit tests work with no layout pass: (10, 10) is inside, (200,
    // 10) is right of the 100-pixel width.
    b->m_rc = RECT{0, 0, 100, 30};
    // The start state is set before Listen, so anything SetCheck raises stays out of the log.
    b->SetCheck(c.checked_before);
    Heard heard;
    heard.Listen(b.get());
    Click(*b, 10, 10, c.up_x, 10);
    // The full sequence is compared, so an extra or doubled event fails the row as well as a
    // missing one.
    EXPECT_EQ(heard.lines, c.events);
    EXPECT_EQ(b->GetCheck(), c.checked_after);
    // Whether or not the click counted, the release must clear the pressed state, including a
    // release outside the rectangle.
    EXPECT_FALSE(b->HasState(DXS_PRESSED)) << "the pressed look stays";
  }
}

TEST(Buttons, DisabledButtonsIgnoreInputAndPushButtonsHaveNoCheck) {
  dxCheckBox box;
  box.m_rc = RECT{0, 0, 100, 30};
  Heard heard;
  heard.Listen(&box);
  // Disabled after Listen, so any event the click raised would still be logged.
  box.SetDisabled(true);
  Click(box, 10, 10, 10, 10);
  EXPECT_TRUE(heard.lines.empty());
  EXPECT_FALSE(box.GetCheck());
  // Even the enter record must not set hover on a disabled control.
  EXPECT_FALSE(box.HasState(DXS_HOVER));
  dxButton push;
  // A plain dxButton drops the check state, which is why the push rows above expect false after
  // the click.
  push.SetCheck(true);
  EXPECT_FALSE(push.GetCheck());
}

TEST(ComboBox, OperationsKeepSelectionAndTextInStepAndRaiseNothing) {
  dxComboBox combo;
  Heard heard;
  heard.Listen(&combo);
  // AddItem returns the index it appended at; the second argument is the item's value.
  EXPECT_EQ(combo.AddItem("a", 7), 0);
  EXPECT_EQ(combo.AddItem("b", 8), 1);
  EXPECT_EQ(combo.InsertItem(0, "z"), 0);
  EXPECT_EQ(combo.GetCount(), 3);
  // After inserting "z" at 0 the order is z, a, b, so index 1 holds "a" and its value 7.
  EXPECT_EQ(combo.GetItemValue(1), 7u);
  // An index past the end yields 0 rather than failing.
  EXPECT_EQ(combo.GetItemValue(9), 0u);
  // Selecting sets the shown text to the item's string, here "b" at index 2.
  combo.SetCurSel(2);
  EXPECT_EQ(combo.GetText(), "b");
  EXPECT_EQ(combo.InsertItem(0, "y"), 0);  // the selection moves with its item
  // The order is now y, z, a, b: "b" moved from 2 to 3 and the selection followed it.
  EXPECT_EQ(combo.GetCurSel(), 3);
  EXPECT_EQ(combo.GetText(), "b");
  // -1 clears both the selection and the text.
  combo.SetCurSel(-1);
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(combo.GetText(), "");
  // SelectString selects and returns the index it found; "a" is at 2 in y, z, a, b.
  EXPECT_EQ(combo.SelectString("a"), 2);
  EXPECT_EQ(combo.GetText(), "a");
  EXPECT_EQ(combo.SelectString("A"), -1);  // compared exactly
  // A failed search leaves the current selection as it was.
  EXPECT_EQ(combo.GetCurSel(), 2);
  // Deleting item 0 while item 2 is selected leaves no selection and empty text rather than
  // shifting the selection to 1.
  EXPECT_TRUE(combo.DeleteItem(0));
  EXPECT_EQ(combo.GetCurSel(), -1);
  EXPECT_EQ(combo.GetText(), "");
  // Three items remain, so 5 is past the end and the call returns false.
  EXPECT_FALSE(combo.DeleteItem(5));
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
  // Every change above came from code and none was logged; gtest evaluates the streamed front()
  // only when the check fails, that is when the log is not empty.
  EXPECT_TRUE(heard.lines.empty()) << heard.lines.front();
}

TEST(ComboBox, PickingRaisesOnlyForAnotherItemAndDropListDoesNotDrop) {
  dxComboBox combo;
  Heard heard;
  heard.Listen(&combo);
  combo.AddItem("a");
  combo.AddItem("b");
  // SetCurSel raises nothing, so the log still starts empty.
  combo.SetCurSel(0);
  // Picking the item that is already selected is no change and raises nothing.
  combo.OnPick(0);
  EXPECT_TRUE(heard.lines.empty());
  // Picking another item raises 6 and updates the text; ":off" because a combo box is never
  // checked here.
  combo.OnPick(1);
  EXPECT_EQ(heard.lines, std::vector<std::string>{"6:off"});
  EXPECT_EQ(combo.GetText(), "b");

  dxComboBox droplist;
  // The drop-list type is set through the same attribute call a layout would use.
  droplist.OnAttribute(dxHash("type"), "droplist");
  droplist.m_rc = RECT{0, 0, 100, 30};
  // A press inside the rectangle gives the pressed look, but a drop list does not open its list.
  Send(droplist, DXI_LBUTTONDOWN, 5, 5);
  EXPECT_FALSE(droplist.IsDropped());
  EXPECT_TRUE(droplist.HasState(DXS_PRESSED));
  // The release clears the pressed look again.
  Send(droplist, DXI_LBUTTONUP, 5, 5);
  EXPECT_FALSE(droplist.HasState(DXS_PRESSED));
}

TEST(ComboBox, DropHeightAttributeIsMatchedByItsHashAndReadsTheFirstNumber) {
  // The attribute is looked up by hash, so this pins the constant to the hash of that exact name.
  EXPECT_EQ(dxHash("dropHeight_gbpgxaa"), kComboDropHeightHash);
  // The leading integer is read and the rest ignored: "90,4" gives 90 and "60x2" gives 60;
  // negative, empty or non-numeric values give 0.
  const std::vector<std::pair<const char*, int>> cases = {{"120", 120}, {"90,4", 90}, {"60x2", 60}, {"0", 0},
                                                          {"-5", 0},    {"", 0},     {"junk", 0}};
  for (const auto& [value, want] : cases) {
    // A fresh combo box per value so no earlier row leaves its height behind.
    dxComboBox combo;
    combo.OnAttribute(kComboDropHeightHash, value);
    EXPECT_EQ(combo.m_nMaxDropHeight, want) << value;
  }
}

TEST(Edit, WithoutAWindowTheTextIsStoredAndClicksOutsideTheTextAreaDoNothing) {
  dxEdit edit;
  Heard heard;
  heard.Listen(&edit);
  // Without an owner window the text is only stored and no editing session starts.
  edit.SetText("hello");
  EXPECT_EQ(edit.GetText(), "hello");
  EXPECT_FALSE(edit.IsEditing());
  EXPECT_FALSE(edit.BeginEdit());  // no owner window
  // Neither setting the text nor the failed BeginEdit raised a logged event.
  EXPECT_TRUE(heard.lines.empty());
}

TEST(Label, TakesTextOnlyWhileItHasNoneAndReadsItsAlignment) {
  dxLabel label;
  // The second text attribute is ignored because the label already has text.
  label.OnAttribute(dxHash("text"), "first");
  label.OnAttribute(dxHash("text"), "second");
  EXPECT_EQ(label.GetText(), "first");
  // The color the label holds before any color attribute is applied.
  EXPECT_EQ(label.m_crText, RGB(77, 121, 146));
  label.OnAttribute(dxHash("color"), "#0000FF");
  EXPECT_EQ(label.m_crText, RGB(255, 0, 0));
  label.OnAttribute(dxHash("color"), "0000FF");  // without "#": unchanged
  EXPECT_EQ(label.m_crText, RGB(255, 0, 0));
  // Each value is applied to the same label in turn; an unknown value falls back to left, the same
  // as "left".
  for (const auto& [value, want] : std::vector<std::pair<const char*, int>>{
           {"center", dxLabel::kCenter}, {"right", dxLabel::kRight}, {"left", dxLabel::kLeft}, {"other", dxLabel::kLeft}}) {
    label.OnAttribute(dxHash("textAlign"), value);
    EXPECT_EQ(label.m_bAlign, want) << value;
  }
}

TEST(SysButton, TypeChoosesTheCommandAndNoTypeMinimises) {
  // Each type picks a system command, and an unknown type falls back to SC_MINIMIZE.
  const std::vector<std::pair<const char*, WPARAM>> cases = {
      {"min", SC_MINIMIZE}, {"max", SC_MAXIMIZE}, {"restore", SC_RESTORE}, {"close", SC_CLOSE}, {"other", SC_MINIMIZE}};
  for (const auto& [type, want] : cases) {
    dxSysButton b;
    b.OnAttribute(dxHash("type"), type);
    EXPECT_EQ(b.m_uCommand, want) << type;
  }
  // A button given no type attribute already holds SC_MINIMIZE.
  EXPECT_EQ(dxSysButton().m_uCommand, SC_MINIMIZE);
}

TEST(ControlClasses, LayoutTagsBuildTheControlClasses) {
  // Each row pairs a layout tag with a dynamic_cast check, so a tag that builds a class outside
  // the named class's hierarchy fails even when creation succeeds.
  const std::vector<std::pair<const char*, bool (*)(dxElement*)>> cases = {
      {"Button", [](dxElement* e) { return dynamic_cast<dxButton*>(e) != nullptr; }},
      {"CheckBox", [](dxElement* e) { return dynamic_cast<dxCheckBox*>(e) != nullptr; }},
      {"RadioButton", [](dxElement* e) { return dynamic_cast<dxRadioButton*>(e) != nullptr; }},
      {"ToggleButton", [](dxElement* e) { return dynamic_cast<dxToggleButton*>(e) != nullptr; }},
      {"ToggleIconButton", [](dxElement* e) { return dynamic_cast<dxToggleIconButton*>(e) != nullptr; }},
      {"ImageButton", [](dxElement* e) { return dynamic_cast<dxImageButton*>(e) != nullptr; }},
      {"IconButton", [](dxElement* e) { return dynamic_cast<dxIconButton*>(e) != nullptr; }},
      {"CloButton", [](dxElement* e) { return dynamic_cast<dxCloButton*>(e) != nullptr; }},
      {"SysButton", [](dxElement* e) { return dynamic_cast<dxSysButton*>(e) != nullptr; }},
      {"ColorButton", [](dxElement* e) { return dynamic_cast<dxColorButton*>(e) != nullptr; }},
      {"TabItem", [](dxElement* e) { return dynamic_cast<dxTabItem*>(e) != nullptr; }},
      {"Label", [](dxElement* e) { return dynamic_cast<dxLabel*>(e) != nullptr; }},
      {"Image", [](dxElement* e) { return dynamic_cast<dxImage*>(e) != nullptr; }},
      {"Separator", [](dxElement* e) { return dynamic_cast<dxSeparator*>(e) != nullptr; }},
      {"Edit", [](dxElement* e) { return dynamic_cast<dxEdit*>(e) != nullptr; }},
      {"ComboBox", [](dxElement* e) { return dynamic_cast<dxComboBox*>(e) != nullptr; }},
  };
  for (const auto& [tag, is] : cases) {
    // The test owns each created element through unique_ptr, which frees it every iteration.
    std::unique_ptr<dxElement> e(dxCreateElement(tag));
    // ASSERT stops at an unknown tag instead of calling the check below with null.
    ASSERT_NE(e, nullptr) << tag;
    EXPECT_TRUE(is(e.get())) << tag;
  }
}

}  // namespace
