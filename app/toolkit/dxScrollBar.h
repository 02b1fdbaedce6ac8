// The scroll bar the lists use and the slider: controls with a moving thumb, drawn by the skin's
// "vscrollbar" and "slider" styles unless they name their own.
#pragma once

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxControl.h"

// Event ids of the slider.
constexpr int DXE_SLIDER_CHANGED = 7;   // the user moved the position (jump or drag)
constexpr int DXE_SLIDER_RELEASED = 8;  // the user let go of the thumb after a drag

// A vertical scroll bar over a range of content pixels, `page` of which are visible. Only
// vertical bars are laid out. While it can scroll (page < range) it shows a thumb; otherwise
// range, page and position are 0 and the arrows show their disabled look.
class dxScrollBar : public dxControl, public dxStyleSubject {
 public:
  // Pixels an arrow click moves by, unless SetLineStep says otherwise.
  static constexpr int kDefaultLineStep = 20;
  static constexpr int kMinThumb = 26;

  dxScrollBar() { m_dwLayout |= DXL_KEEPSPOINTER; }

  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  bool StylePart(Part part, platform::RECT* rect, uint8_t* state) const override;

  // Clamp and repaint without raising anything. SetPosition also lays the parent out again so
  // that what the bar scrolls follows.
  void SetRange(int range, int page);
  void SetPosition(int position);
  void SetLineStep(int pixels);
  int GetPosition() const { return m_nPos; }
  int GetRange() const { return m_nRange; }
  int GetPage() const { return m_nPage; }
  int GetLineStep() const { return m_nLineStep; }
  void Describe(dxDescription& out) const override { out.value = m_nPos; }
  void OnPressLost() override;
  bool CanScroll() const { return m_bCanScroll; }
  // The style the bar draws with and takes its arrow sizes from.
  Style* DrawingStyle() const;

  bool m_bVertical = true;
  int m_nRange = 0;
  int m_nPage = 0;
  int m_nPos = 0;
  int m_nLineStep = kDefaultLineStep;
  platform::RECT m_rcUp{0, 0, 0, 0};
  platform::RECT m_rcDown{0, 0, 0, 0};
  platform::RECT m_rcThumb{0, 0, 0, 0};
  uint8_t m_bUpState = 0;  // hover / pressed of each part
  uint8_t m_bDownState = 0;
  uint8_t m_bThumbState = 0;

 private:
  // Places arrows and thumb in the current rectangle for the current range and position.
  void Layout();
  int TrackLength() const { return m_rcDown.top - m_rcUp.bottom; }
  void UpdateHover(int x, int y);

  bool m_bCanScroll = false;
  bool m_bDragging = false;
  int m_nDragStart = 0;     // pointer coordinate along the bar when the drag began
  int m_nDragStartPos = 0;  // position then
};

// A slider over 0 .. maximum (horizontal unless `orientation` is "vertical").
class dxSlider : public dxControl, public dxStyleSubject {
 public:
  dxSlider() { m_dwLayout |= DXL_KEEPSPOINTER; }
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  bool StylePart(Part part, platform::RECT* rect, uint8_t* state) const override;

  // Clamp and repaint without raising anything.
  void SetRange(int maximum);
  void SetPosition(int position);
  int GetPosition() const { return m_nPos; }
  int GetMaximum() const { return m_nMax; }
  bool AcceptsFocus() const override { return true; }
  // The arrows move by a twentieth of the range, Home and End to the ends.
  bool OnKey(unsigned key) override;
  void Describe(dxDescription& out) const override { out.value = m_nPos; }
  void OnPressLost() override;
  Style* DrawingStyle() const;

  bool m_bVertical = false;
  int m_nMax = 100;
  int m_nPos = 0;
  platform::RECT m_rcThumb{0, 0, 0, 0};
  uint8_t m_bThumbState = 0;

 private:
  void Layout();
  platform::SIZE ThumbSize() const;
  // Pixels the thumb can travel; 0 when the track is no longer than the thumb.
  int Travel() const;
  int Along(const dxInput& in) const { return m_bVertical ? in.y : in.x; }
  int Start() const { return m_bVertical ? m_rc.top : m_rc.left; }
  // Position for a pointer offset along the travel, or -1 when nothing can move.
  void MoveTo(int position);

  bool m_bDragging = false;
  int m_nDragStart = 0;
  int m_nDragStartPos = 0;
};
