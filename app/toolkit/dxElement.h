// The element tree: lightweight nodes without window handles, laid out, painted and given mouse
// input by the window that hosts them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/gfx/gdi.h"

class dxWindowImplBase;
class Style;

// Mouse input delivered to elements. Coordinates are client pixels of the owner window; `extra`
// is the wheel delta.
struct dxInput {
  int code = 0;
  int x = 0;
  int y = 0;
  int extra = 0;
};

enum dxInputCode : int {
  DXI_MOVE = 1,
  DXI_HOVER = 2,  // the pointer rested 500 ms
  DXI_LEAVE = 3,
  DXI_ENTER = 4,
  DXI_WHEEL = 5,
  DXI_LBUTTONDOWN = 6,
  DXI_LBUTTONUP = 7,
  DXI_LBUTTONDBLCLK = 8,
  DXI_RBUTTONDOWN = 9,
  DXI_RBUTTONUP = 10,  // the control under the pointer then raises dxEvent::ContextMenu
};

// Layout flags.
constexpr uint32_t DXL_VISIBLE = 0x1;
constexpr uint32_t DXL_GROUP = 0x2;
// The element follows the pointer while the button is held (a slider's or scroll bar's thumb):
// a press on it does not start moving the window.
constexpr uint32_t DXL_KEEPSPOINTER = 0x4;
constexpr uint32_t DXL_LEFT = 0x100;
constexpr uint32_t DXL_HCENTER = 0x200;
constexpr uint32_t DXL_RIGHT = 0x400;
constexpr uint32_t DXL_HMASK = 0x700;
constexpr uint32_t DXL_TOP = 0x1000;
constexpr uint32_t DXL_VCENTER = 0x2000;
constexpr uint32_t DXL_BOTTOM = 0x4000;
constexpr uint32_t DXL_VMASK = 0x7000;
// The dock side of a dock panel's child reuses the alignment bits.
constexpr uint32_t DXL_DOCK_LEFT = DXL_LEFT;
constexpr uint32_t DXL_DOCK_RIGHT = DXL_RIGHT;
constexpr uint32_t DXL_DOCK_TOP = DXL_TOP;
constexpr uint32_t DXL_DOCK_BOTTOM = DXL_BOTTOM;

// State flags (one byte).
constexpr uint8_t DXS_HOVER = 0x1;
constexpr uint8_t DXS_PRESSED = 0x2;
constexpr uint8_t DXS_CHECKED = 0x4;
constexpr uint8_t DXS_TRACKPRESSED = 0x8;
constexpr uint8_t DXS_CAPTURED = 0x10;
constexpr uint8_t DXS_DISABLED = 0x20;

// What an element tells about itself in the window's tree dump (test drivers and reports of
// what a user sees): only what it has.
struct dxDescription {
  std::optional<std::string> text;
  std::optional<bool> checked;
  std::optional<int> selected;  // index, -1 none
  std::optional<int> value;
  std::optional<int> count;     // items of a list
};

class dxElement {
 public:
  dxElement();
  // Virtual operations in their fixed order.
  virtual ~dxElement();
  // The element itself when (x, y) lies in its rectangle, else nullptr; containers return the
  // element hit among their children.
  virtual dxElement* HitTest(int x, int y);
  virtual void OnInput(const dxInput& input);
  // Stores the rectangle; containers also place their children.
  virtual void Arrange(unsigned flags, const platform::RECT& rect);
  // Lets the style draw the element.
  virtual void Paint(platform::HDC hdc, const platform::RECT& clip);
  // Forgets what layout attributes set: rectangle, alignment and dock bits, margins, size.
  virtual void Reset();
  // Class-specific layout attributes by name hash; the base knows none.
  virtual void OnAttribute(uint32_t name_hash, const char* value);
  // What the element shows and holds, for the tree dump; the base tells nothing.
  virtual void Describe(dxDescription& out) const { (void)out; }
  // The elements below this one that the tree dump walks (containers answer theirs).
  virtual void ForEachChild(const std::function<void(dxElement*)>& visit) const { (void)visit; }
  // Whether a child this element walks is on screen while this element is (a tab control
  // shows only the selected tab's page).
  virtual bool ShowsChild(const dxElement* child) const { (void)child; return true; }
  // Whether Tab stops at the element (controls a person works with the keys).
  virtual bool AcceptsFocus() const { return false; }
  // The skin's default style a control of this class is drawn with when nobody named one
  // ("checkbox", "edit", ...); nullptr for classes drawn only by a named style.
  virtual const char* DefaultStyleName() const { return nullptr; }
  // A key pressed while the element has the focus (a virtual-key code); true when used.
  virtual bool OnKey(unsigned key) { (void)key; return false; }
  // The press it was given ended without a button-up (the window lost the pointer's grab to
  // Alt+Tab, a pop-up, a window move): whatever follows the pointer lets go.
  virtual void OnPressLost() {}

  void SetVisible(bool visible);
  bool IsVisible() const { return (m_dwLayout & DXL_VISIBLE) != 0; }
  // Repaints the element (after laying it out again when asked); see the window host.
  void Invalidate(bool relayout = false);
  bool HasState(uint8_t s) const { return (m_bState & s) != 0; }
  // The hover look every pointer-aware element shares: enter sets it, leave clears it, and a
  // change repaints. True when the input was one of the two.
  bool TrackHover(const dxInput& in);
  // The pressed look across a left-button press: a press (or double-click) sets it, the release
  // clears it, and a change repaints. True for the release over the element that ends a press
  // made on it: a click.
  bool TrackPress(const dxInput& in);
  // Whether the element and every ancestor are visible and not disabled (ready for the keys).
  bool IsShownAndEnabled() const;
  // Whether the element is on screen as far as the tree goes (itself and its ancestors
  // visible, a tab page's tab selected).
  bool IsShown() const;

  dxWindowImplBase* m_pOwner = nullptr;
  dxElement* m_pParent = nullptr;
  platform::RECT m_rc{0, 0, 0, 0};
  uint32_t m_dwLayout = DXL_VISIBLE;
  uint8_t m_bState = 0;
  std::string m_strTooltip;
  int m_nId = 0;
  int m_margin[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int m_nWidth = 0;
  int m_nHeight = 0;
  uint8_t m_padding[4] = {0, 0, 0, 0};  // left, top, right, bottom
  Style* m_pStyle = nullptr;
};

// Whether two rectangles share at least one pixel.
bool dxRectsMeet(const platform::RECT& a, const platform::RECT& b);
