// Controls: elements that raise events; compound controls that own and route to children.
#pragma once

#include <vector>

#include "app/toolkit/IEventHandler.h"
#include "app/toolkit/dxElement.h"

class dxControl : public dxElement, public IEventHandler<dxControl> {
 public:
  dxControl() = default;
  ~dxControl() override = default;
};

// Mouse tracking over a list of child elements. The window host and every compound control
// route their input through one.
class Tracker {
 public:
  virtual ~Tracker() = default;
  // The first visible child whose HitTest answers, and what it answered.
  dxElement* TrackerHitTest(int x, int y) const;
  // Routes one input record (see the window host) among the children.
  void TrackInput(const dxInput& input, dxWindowImplBase* window);
  // The pressed element lost the mouse (the window lost its capture): it is released without a
  // button-up.
  void CancelPress();
  // Forgets an element that goes away.
  void ForgetElement(dxElement* element);

  std::vector<dxElement*> m_vecChildren;
  dxElement* m_pHover = nullptr;
  dxElement* m_pPressed = nullptr;
  bool m_bTracking = false;
};

class dxCompoundControl : public dxControl, public Tracker {
 public:
  dxCompoundControl() = default;
  ~dxCompoundControl() override;
  dxElement* HitTest(int x, int y) override;
  void OnInput(const dxInput& input) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;

  // Takes ownership; the child joins this control's window.
  void AddChild(dxElement* child);
  void ForEachChild(const std::function<void(dxElement*)>& visit) const override {
    for (dxElement* child : m_vecChildren) visit(child);
  }
};

// Gives an element (and everything below it) its owner window.
void dxSetOwner(dxElement* element, dxWindowImplBase* owner);
