// Narrows a device context's clip to a rectangle for one scope and puts the previous clip back.
// The window host paints with a rectangular clip, so the previous clip is its box.
#pragma once

#include "platform/gfx/gdi.h"

class dxClipScope {
 public:
  dxClipScope(platform::HDC hdc, const platform::RECT& rect) : m_hdc(hdc) {
    m_bHadClip = platform::GetClipBox(hdc, &m_rcBefore) != 0;
    platform::IntersectClipRect(hdc, rect.left, rect.top, rect.right, rect.bottom);
  }
  ~dxClipScope() {
    if (!m_bHadClip) {
      platform::SelectClipRgn(m_hdc, nullptr);
      return;
    }
    platform::HRGN before = platform::CreateRectRgnIndirect(&m_rcBefore);
    platform::SelectClipRgn(m_hdc, before);
    platform::DeleteObject(before);
  }
  dxClipScope(const dxClipScope&) = delete;
  dxClipScope& operator=(const dxClipScope&) = delete;

 private:
  platform::HDC m_hdc;
  platform::RECT m_rcBefore{0, 0, 0, 0};
  bool m_bHadClip = false;
};
