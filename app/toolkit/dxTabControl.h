// The tab control: a strip of tab buttons and the page of the selected tab, which slides in
// when the user picks another tab.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxControl.h"
#include "platform/win/message.h"

constexpr int DXE_TAB_SELCHANGE = 6;  // the selected tab changed (by the user or SetCurSel)

enum class dxTabPlacement : int { kTop = 0, kLeft = 1, kRight = 2, kBottom = 3 };

// Children: [0] the selected tab's page (not owned: the tab owns it) while there is one, then
// the tab buttons.
class dxTabControl : public dxCompoundControl {
 public:
  ~dxTabControl() override;
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;

  // Takes ownership of the tab.
  void AddTab(dxTabItem* tab);
  // Ignored for an index out of range or the current one; otherwise selects the tab, shows
  // its page, raises the change event and repaints.
  void SetCurSel(int index);
  int GetCurSel() const { return m_nCurSel; }
  int GetTabCount() const { return static_cast<int>(m_vecTabs.size()); }
  dxTabItem* GetTab(int index) const;
  dxElement* GetPage(int index) const;
  void Describe(dxDescription& out) const override { out.selected = m_nCurSel; }
  // Every tab and every tab's page (a page of a tab not selected is not shown).
  void ForEachChild(const std::function<void(dxElement*)>& visit) const override;
  bool ShowsChild(const dxElement* child) const override;
  bool AcceptsFocus() const override { return !m_vecTabs.empty(); }
  // Left and right (up and down with the strip on a side) select the neighbouring tab.
  bool OnKey(unsigned key) override;

  dxTabPlacement m_placement = dxTabPlacement::kTop;
  int m_nTabOffset = 0;
  int m_nTabHeight = 30;
  // Milliseconds between frames of the sliding page change.
  int m_nSlideFrameMs = 15;

 private:
  void Rebuild();  // children = current page + tabs
  platform::RECT PageRect() const;
  platform::RECT StripRect() const;
  // Lets the new page slide in from the side of the new tab, one frame per timer tick.
  void SlideIn(bool from_right);
  // One frame of the slide; false when the page reached its place (the slide is over).
  bool StepSlide();
  // Puts the page in its place now and stops the timer.
  void EndSlide();
  struct Slide {
    int step, offset, width;
    bool from_right;
  };
  std::optional<Slide> m_slide;
  platform::UINT_PTR m_uSlideTimer = 0;

  std::vector<dxTabItem*> m_vecTabs;
  int m_nCurSel = -1;
  bool m_bArranging = false;
};
