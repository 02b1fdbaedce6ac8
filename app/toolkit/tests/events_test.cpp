/*
 * Tests toolkit pieces with no window: how a control keeps one handler per event id, how
 * dxNameHash folds a name into 31 bits, and what an element's Reset clears and keeps.
 */
#include "app/toolkit/tests/toolkit_test_support.h"

namespace toolkit_test {
namespace {

struct Listener {
  std::vector<std::string> heard;
  void First(dxControl* c) { heard.push_back("first:" + std::to_string(c->m_nId)); }
  void Second(dxControl* c) { heard.push_back("second:" + std::to_string(c->m_nId)); }
};

TEST(ControlEvents, TheFirstHandlerOfAnIdStaysAndUnknownIdsDoNothing) {
  dxControl control;
  control.m_nId = 9;
  Listener a, b;
  control.SetHandler(1, &a, &Listener::First);
  // SetHandler keeps the first registration for an id. FireEvent passes the control itself, so
  // both listeners see id 9, and an id with no handler does nothing.
  control.SetHandler(1, &b, &Listener::Second);  // ignored: id 1 has a handler
  control.SetHandler(2, &b, &Listener::Second);
  control.FireEvent(1);
  control.FireEvent(2);
  control.FireEvent(3);  // no handler
  EXPECT_EQ(a.heard, std::vector<std::string>{"first:9"});
  EXPECT_EQ(b.heard, std::vector<std::string>{"second:9"});
}

TEST(ElementTree, NameHashIsThe31BitHashOfSignedBytes) {
  // h = h * 131 + b over signed bytes, then the low 31 bits.
  uint32_t h = 0;
  // Each char becomes a signed byte, then an int, then a uint32_t, so a negative byte wraps modulo
  // 2^32. The multiply-add wraps the same way before the low 31 bits are kept.
  for (char c : std::string("orientation")) h = h * 131 + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
  EXPECT_EQ(dxNameHash("orientation"), h & 0x7FFFFFFF);
  EXPECT_EQ(dxNameHash(""), 0u);
  // Bytes above 0x7F count as negative numbers.
  EXPECT_EQ(dxNameHash("\xC3"), static_cast<uint32_t>(-61) & 0x7FFFFFFF);
}

TEST(ElementTree, ResetForgetsLayoutButKeepsVisibilityAndGroup) {
  RecordingElement e("e", 10, 20);
  e.m_rc = RECT{1, 2, 3, 4};
  e.m_dwLayout |= DXL_GROUP | DXL_RIGHT | DXL_BOTTOM;
  e.m_margin[2] = 5;
  e.Reset();
  EXPECT_TRUE(IsRectEmpty(&e.m_rc));
  // Reset leaves exactly DXL_VISIBLE and DXL_GROUP: the right and bottom flags are cleared and
  // visibility is set, whatever other bits were there.
  EXPECT_EQ(e.m_dwLayout, DXL_VISIBLE | DXL_GROUP);
  EXPECT_EQ(e.m_margin[2], 0);
  EXPECT_EQ(e.m_nWidth, 0);
  EXPECT_EQ(e.m_nHeight, 0);
}

}  // namespace
}  // namespace toolkit_test
