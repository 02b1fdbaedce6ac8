// Elements for toolkit tests: they record the input and paints they get and draw themselves as
// a flat rounded tile that changes colour when hovered or pressed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/toolkit/Style.h"
#include "app/toolkit/dxPanel.h"
#include "app/toolkit/dxWindow.h"
#include "testing/RecordingWindow.h"
#include "testing/XDesktop.h"

namespace toolkit_test {

using namespace platform;

// One input event as an element received it: its code, the pointer position, and the code's extra
// value, which the tests read as the wheel delta for DXI_WHEEL.
struct Got {
  int code, x, y, extra;
};

inline std::vector<Got>* g_input_log = nullptr;  // every element's input in order, when set
// When set, each Paint appends the element's name, so a test can see which elements one paint pass
// reached. Tests point it at a local vector and set it back to nullptr before that vector goes
// away.
inline std::vector<std::string>* g_paint_log = nullptr;

class RecordingElement : public dxControl {
 public:
  // Pair's inner elements use the default size 0 and get their rectangles from Arrange instead.
  RecordingElement(std::string name, int width = 0, int height = 0, COLORREF color = RGB(0x34, 0x37, 0x3D))
      : name(std::move(name)), color(color) {
    m_nWidth = width;
    m_nHeight = height;
  }
  void OnInput(const dxInput& in) override {
    got.push_back(Got{in.code, in.x, in.y, in.extra});
    // Only a change of state invalidates, so plain moves cause no repaint. The hover test counts
    // on a move from A to B repainting just A and B.
    const uint8_t before = m_bState;
    if (in.code == DXI_ENTER) m_bState |= DXS_HOVER;
    if (in.code == DXI_LEAVE) m_bState &= ~DXS_HOVER;
    if (in.code == DXI_LBUTTONDOWN) m_bState |= DXS_PRESSED;
    if (in.code == DXI_LBUTTONUP) m_bState &= ~DXS_PRESSED;
    if (before != m_bState) Invalidate(false);
  }
  void Paint(HDC hdc, const RECT&) override {
    ++paints;
    if (g_paint_log) g_paint_log->push_back(name);
    COLORREF c = color;
    // Pressed is checked after hover, so its colour wins when both bits are set.
    if (HasState(DXS_HOVER)) c = RGB(0x3D, 0x8B, 0xFF);
    if (HasState(DXS_PRESSED)) c = RGB(0x2F, 0x74, 0xDB);
    HBRUSH b = CreateSolidBrush(c);
    HGDIOBJ old_brush = SelectObject(hdc, b);
    // The null pen draws the rounded tile without an outline. The old objects are selected back
    // before the brush is deleted, because GDI objects should not be deleted while still selected
    // into a DC.
    HGDIOBJ old_pen = SelectObject(hdc, GetStockObject(NULL_PEN));
    RoundRect(hdc, m_rc.left, m_rc.top, m_rc.right, m_rc.bottom, 12, 12);
    SelectObject(hdc, old_pen);
    SelectObject(hdc, old_brush);
    DeleteObject(b);
    // Names are drawn only on tiles taller than 16 pixels.
    if (!name.empty() && m_rc.bottom - m_rc.top > 16) {
      SetTextColor(hdc, RGB(0xE8, 0xE9, 0xEB));
      RECT r = m_rc;
      DrawText(hdc, name.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  std::vector<int> Codes() const {
    std::vector<int> out;
    for (const Got& g : got) out.push_back(g.code);
    return out;
  }
  // The tests poll this with PumpUntil to wait for an event to arrive.
  int Count(int code) const {
    int n = 0;
    for (const Got& g : got) n += g.code == code;
    return n;
  }
  std::string name;
  COLORREF color;
  std::vector<Got> got;
  int paints = 0;
};

// A window style that fills the window's background (the skins' background in miniature).
class FlatStyle : public Style {
 public:
  explicit FlatStyle(COLORREF c) : m_color(c) {}
  void DrawElement(HDC hdc, dxElement* e) override {
    HBRUSH b = CreateSolidBrush(m_color);
    FillRect(hdc, &e->m_rc, b);
    DeleteObject(b);
  }

 private:
  COLORREF m_color;
};

inline RecordingElement* Place(dxCanvas* canvas, const char* name, int x, int y, int w, int h) {
  auto* e = new RecordingElement(name, w, h);
  // m_margin[0] and m_margin[1] place the element at x, y in client coordinates. For example, A
  // placed at 20,20 is hit at client point 50,30.
  e->m_margin[0] = x;
  e->m_margin[1] = y;
  canvas->AddChild(e);
  return e;
}

inline std::string Num(int v) { return std::to_string(v); }
// Moves the real pointer to the given screen point through testing_support::Xdo. False when the
// command fails.
inline bool Move(int x, int y) { return testing_support::Xdo({"mousemove", Num(x), Num(y)}); }

}  // namespace toolkit_test
