// Layout containers: stack, dock, uniform grid and canvas panels.
#pragma once

#include <vector>

#include "app/toolkit/dxControl.h"

class dxPanel : public dxControl {
 public:
  ~dxPanel() override;
  dxElement* HitTest(int x, int y) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void AddChild(dxElement* child);  // takes ownership
  const std::vector<dxElement*>& Children() const { return m_vecChildren; }
  void ForEachChild(const std::function<void(dxElement*)>& visit) const override {
    for (dxElement* child : m_vecChildren) visit(child);
  }

 protected:
  // The panel's rectangle without its padding (when any is set).
  platform::RECT ContentRect() const;
  void PaintChildren(platform::HDC hdc, const platform::RECT& clip);
  std::vector<dxElement*> m_vecChildren;
};

class dxStackPanel : public dxPanel {
 public:
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  bool m_bHorizontal = false;
};

class dxCanvas : public dxPanel {
 public:
  dxElement* HitTest(int x, int y) override;  // the last child lies on top
  void Arrange(unsigned flags, const platform::RECT& rect) override;
};

class dxUniformGrid : public dxPanel {
 public:
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  int m_nRows = 0;
  int m_nColumns = 0;
};

class dxDockPanel : public dxPanel {
 public:
  // Each visible child in document order takes a strip of what remains on its side (its width
  // or height), a child without a side the rest; painting is clipped to the same strips.
  void Arrange(unsigned flags, const platform::RECT& rect) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;

 private:
  void ForEachStrip(const std::function<void(dxElement*, const platform::RECT&)>& visit) const;
};

// The 31-bit name hash of layout attributes and element names.
uint32_t dxNameHash(const char* name);
