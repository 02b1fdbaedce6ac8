/*
 * Drives a vertical scroll bar and a slider. Each keeps a range and a position, and Layout turns
 * them into part rectangles inside the current rectangle. A skin style reads these rectangles and
 * the hover and pressed states back through StylePart when it paints. Arrange, SetRange and
 * SetPosition each end in Layout, so the parts follow the latest numbers. Only the slider raises
 * events, and only for moves the user makes.
 */
#include "app/toolkit/dxScrollBar.h"

#include "platform/ui/ui.h"

#include <algorithm>
#include <cstring>

#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/SkinHash.h"

using namespace platform;

namespace {

constexpr uint8_t kPartFlags = DXS_HOVER | DXS_PRESSED;

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// A style that is not a StyleBase gives no properties, and callers then treat its pictures as
// absent.
const StyleProps* PropsOf(Style* style) {
  auto* base = dynamic_cast<StyleBase*>(style);
  return base ? &base->Props() : nullptr;
}

Style* DefaultStyleNamed(const char* name) {
  CRescManager* m = CRescManager::Instance();
  return m ? m->DefaultStyle(name) : nullptr;
}

int NumberOf(const char* v) {
  int n = 0;
  ParseSkinNumbers(v, &n, 1);
  return n;
}

// a * b / c without overflow for pixel and range values; c must not be 0.
int MulDiv(long long a, long long b, long long c) { return static_cast<int>(a * b / c); }

}  // namespace

// ---- dxScrollBar ---------------------------------------------------------------------------

Style* dxScrollBar::DrawingStyle() const { return m_pStyle ? m_pStyle : DefaultStyleNamed("vscrollbar"); }

void dxScrollBar::OnAttribute(uint32_t h, const char* v) {
  // Any orientation but "horizontal" stays vertical. Position is clamped against the range already
  // set, so a "position" given before "range" is clamped to 0.
  if (h == dxHash("orientation")) m_bVertical = std::strcmp(v, "horizontal") != 0;
  else if (h == dxHash("lineStep")) SetLineStep(NumberOf(v));
  else if (h == dxHash("range")) {
    // "range,page": what a layout shows before its content is known (galleries, previews).
    int n[2] = {0, 0};
    ParseSkinNumbers(v, n, 2);
    SetRange(n[0], n[1]);
  } else if (h == dxHash("position")) {
    SetPosition(NumberOf(v));
  } else {
    dxControl::OnAttribute(h, v);
  }
}

void dxScrollBar::Arrange(unsigned flags, const RECT& rect) {
  dxControl::Arrange(flags, rect);
  Layout();
}

void dxScrollBar::Layout() {
  // Horizontal bars keep whatever part rectangles they had.
  if (!m_bVertical) return;
  // The arrows keep the size of the default style's pictures, whatever style the bar draws with.
  const StyleProps* p = PropsOf(DefaultStyleNamed("vscrollbar"));
  const Image* up = p ? p->upArrow[0] : nullptr;
  const Image* down = p ? p->downArrow[0] : nullptr;
  const int width = m_rc.right - m_rc.left;
  const int uw = up ? up->m_nWidth : 0, uh = up ? up->m_nHeight : 0;
  const int dw = down ? down->m_nWidth : 0, dh = down ? down->m_nHeight : 0;
  // Each arrow is centred across the bar and inset one pixel from its end. The track is the space
  // between them.
  m_rcUp = RECT{m_rc.left + (width - uw) / 2, m_rc.top + 1, m_rc.left + (width - uw) / 2 + uw, m_rc.top + 1 + uh};
  m_rcDown = RECT{m_rc.left + (width - dw) / 2, m_rc.bottom - 1 - dh, m_rc.left + (width - dw) / 2 + dw, m_rc.bottom - 1};
  m_bCanScroll = m_nPage < m_nRange;
  m_rcThumb = RECT{0, 0, 0, 0};
  if (!m_bCanScroll) {
    // The line step stays: it is the bar's setting, not a property of the content.
    m_nRange = m_nPage = m_nPos = 0;
    m_bThumbState = 0;
    return;
  }
  const int track = TrackLength();
  if (track <= 0) return;  // no room for a thumb: arrows only
  // The thumb's share of the track is the page's share of the range, plus one pixel. A thumb under
  // kMinThumb is enlarged, and its offset is then scaled over the free track and the scrollable
  // range, so the last position meets the down arrow. Range 1000, page 100 and track 200 give 21,
  // raised to 26; position 900 gives 900 * 174 / 900 = 174.
  int length = MulDiv(m_nPage, track, m_nRange) + 1;
  int offset;
  if (length < kMinThumb) {
    length = std::min(kMinThumb, track);
    offset = MulDiv(m_nPos, track - length, m_nRange - m_nPage);
  } else {
    length = std::min(length, track);
    offset = MulDiv(m_nPos, track, m_nRange);
  }
  int top = m_rcUp.bottom + offset;
  // The plain scale can overrun the down arrow: with range 400, page 200 and track 200, position
  // 200 gives length 101 at offset 100. The thumb is then pinned to the arrow and the position set
  // to its maximum.
  if (top + length > m_rcDown.top) {
    top = m_rcDown.top - length;
    m_nPos = m_nRange - m_nPage;
  }
  m_rcThumb = RECT{m_rc.left + 1, top, m_rc.right - 1, top + length};
}

void dxScrollBar::Paint(HDC hdc, const RECT&) {
  if (Style* style = DrawingStyle()) style->DrawElement(hdc, this);
}

bool dxScrollBar::StylePart(Part part, RECT* rect, uint8_t* state) const {
  switch (part) {
    case kUpArrow: *rect = m_rcUp; *state = m_bUpState; return true;
    case kDownArrow: *rect = m_rcDown; *state = m_bDownState; return true;
    case kThumb:
      *rect = m_rcThumb;
      *state = m_bThumbState;
      // The thumb is reported only while the bar can scroll and the thumb has area, so no thumb is
      // drawn otherwise.
      return m_bCanScroll && !IsRectEmpty(&m_rcThumb);
    default: return false;
  }
}

// Negative values become 0, and a page as large as the range makes Layout zero all three numbers.
// Unlike SetPosition, the parent is not laid out again.
void dxScrollBar::SetRange(int range, int page) {
  m_nRange = std::max(0, range);
  m_nPage = std::max(0, page);
  m_nPos = std::clamp(m_nPos, 0, std::max(0, m_nRange - m_nPage));
  Layout();
  Invalidate(false);
}

void dxScrollBar::SetPosition(int position) {
  position = std::clamp(position, 0, std::max(0, m_nRange - m_nPage));
  if (position == m_nPos) return;
  m_nPos = position;
  Layout();
  if (m_pParent) {
    // What the bar scrolls follows it: the parent lays its content out again and repaints.
    m_pParent->Arrange(0, m_pParent->m_rc);
    m_pParent->Invalidate(false);
  } else {
    Invalidate(false);
  }
}

void dxScrollBar::SetLineStep(int pixels) { m_nLineStep = std::max(0, pixels); }

void dxScrollBar::UpdateHover(int x, int y) {
  const uint8_t before[3] = {m_bUpState, m_bDownState, m_bThumbState};
  // The thumb's hover is frozen during a drag, so a pointer that slips off it does not change its
  // look. The bar repaints only if a state changed.
  auto follow = [&](uint8_t& s, const RECT& r) { s = Inside(r, x, y) ? (s | DXS_HOVER) : (s & ~DXS_HOVER); };
  follow(m_bUpState, m_rcUp);
  follow(m_bDownState, m_rcDown);
  if (!m_bDragging) follow(m_bThumbState, m_rcThumb);
  if (before[0] != m_bUpState || before[1] != m_bDownState || before[2] != m_bThumbState) Invalidate(false);
}

void dxScrollBar::OnInput(const dxInput& in) {
  if (HasState(DXS_DISABLED)) return;
  switch (in.code) {
    case DXI_ENTER:
    case DXI_MOVE:
      if (m_bDragging) {
        const int track = TrackLength();
        // A bar with no track has nothing to drag along.
        if (track > 0) SetPosition(m_nDragStartPos + MulDiv(in.y - m_nDragStart, m_nRange, track));
        return;
      }
      UpdateHover(in.x, in.y);
      return;
    case DXI_LEAVE:
      if (!m_bDragging) UpdateHover(-100000, -100000);
      return;
    case DXI_LBUTTONDOWN:
    case DXI_LBUTTONDBLCLK:
      // Arrows step by the line step; a press on the track above or below the thumb moves one page
      // toward the pointer. A double click counts as a press.
      if (Inside(m_rcUp, in.x, in.y)) {
        m_bUpState |= DXS_PRESSED;
        Invalidate(false);
        SetPosition(m_nPos - m_nLineStep);
      } else if (Inside(m_rcDown, in.x, in.y)) {
        m_bDownState |= DXS_PRESSED;
        Invalidate(false);
        SetPosition(m_nPos + m_nLineStep);
      } else if (m_bCanScroll && Inside(m_rcThumb, in.x, in.y)) {
        m_bThumbState |= DXS_PRESSED;
        // On a bar with no track, a thumb press shows as pressed but starts no drag.
        m_bDragging = TrackLength() > 0;
        m_nDragStart = in.y;
        m_nDragStartPos = m_nPos;
        Invalidate(false);
      } else if (m_bCanScroll && in.y >= m_rcUp.bottom && in.y < m_rcDown.top) {
        SetPosition(in.y < m_rcThumb.top ? m_nPos - m_nPage : m_nPos + m_nPage);
      }
      return;
    case DXI_LBUTTONUP:
      OnPressLost();
      UpdateHover(in.x, in.y);
      return;
    default:
      return;
  }
}

void dxScrollBar::OnPressLost() {
  m_bDragging = false;
  m_bUpState &= ~DXS_PRESSED;
  m_bDownState &= ~DXS_PRESSED;
  m_bThumbState &= ~DXS_PRESSED;
  Invalidate(false);
}

// ---- dxSlider ------------------------------------------------------------------------------

Style* dxSlider::DrawingStyle() const { return m_pStyle ? m_pStyle : DefaultStyleNamed("slider"); }

void dxSlider::OnAttribute(uint32_t h, const char* v) {
  if (h == dxHash("orientation")) m_bVertical = std::strcmp(v, "vertical") == 0;
  else if (h == dxHash("maximum")) SetRange(NumberOf(v));
  else if (h == dxHash("position")) SetPosition(NumberOf(v));
  else dxControl::OnAttribute(h, v);
}

SIZE dxSlider::ThumbSize() const {
  const StyleProps* p = PropsOf(DrawingStyle());
  const Image* thumb = p ? p->thumb[0] : nullptr;
  if (thumb && !thumb->IsEmpty()) return SIZE{thumb->m_nWidth, thumb->m_nHeight};
  // Without a picture the thumb is a square as thick as the slider.
  const int side = m_bVertical ? m_rc.right - m_rc.left : m_rc.bottom - m_rc.top;
  return SIZE{side, side};
}

int dxSlider::Travel() const {
  const SIZE t = ThumbSize();
  const int length = m_bVertical ? m_rc.bottom - m_rc.top : m_rc.right - m_rc.left;
  return std::max(0, length - (m_bVertical ? t.cy : t.cx));
}

void dxSlider::Arrange(unsigned flags, const RECT& rect) {
  dxControl::Arrange(flags, rect);
  Layout();
}

void dxSlider::Layout() {
  const SIZE t = ThumbSize();
  const int travel = Travel();
  // A slider with nothing to travel (maximum 0, or a track no longer than the thumb) keeps the
  // thumb at its start.
  int offset = m_nMax > 0 ? MulDiv(travel, m_nPos, m_nMax) : 0;
  if (offset > travel) {
    offset = travel;
    m_nPos = m_nMax;
  }
  if (m_bVertical) {
    const int left = m_rc.left + (m_rc.right - m_rc.left - t.cx) / 2;
    m_rcThumb = RECT{left, m_rc.top + offset, left + t.cx, m_rc.top + offset + t.cy};
  } else {
    const int top = m_rc.top + (m_rc.bottom - m_rc.top - t.cy) / 2;
    m_rcThumb = RECT{m_rc.left + offset, top, m_rc.left + offset + t.cx, top + t.cy};
  }
}

void dxSlider::Paint(HDC hdc, const RECT&) {
  if (Style* style = DrawingStyle()) style->DrawElement(hdc, this);
}

bool dxSlider::StylePart(Part part, RECT* rect, uint8_t* state) const {
  if (part != kThumb) return false;
  *rect = m_rcThumb;
  *state = m_bThumbState;
  return true;
}

void dxSlider::SetRange(int maximum) {
  m_nMax = std::max(0, maximum);
  m_nPos = std::clamp(m_nPos, 0, m_nMax);
  Layout();
  Invalidate(false);
}

void dxSlider::SetPosition(int position) {
  position = std::clamp(position, 0, m_nMax);
  if (position == m_nPos) return;
  m_nPos = position;
  Layout();
  Invalidate(false);
}

// This is the user's path: it clamps like SetPosition, but it raises DXE_SLIDER_CHANGED when the
// position really changes.
void dxSlider::MoveTo(int position) {
  position = std::clamp(position, 0, m_nMax);
  if (position == m_nPos) return;
  m_nPos = position;
  Layout();
  Invalidate(false);
  FireEvent(DXE_SLIDER_CHANGED);
}

// The pressed bit is always cleared, but the release event comes only after a drag.
void dxSlider::OnPressLost() {
  m_bThumbState &= ~DXS_PRESSED;
  if (!m_bDragging) return;
  // However the drag ended, it ended where the thumb is now: say so as a release does.
  m_bDragging = false;
  Invalidate(false);
  FireEvent(DXE_SLIDER_RELEASED);
}

bool dxSlider::OnKey(unsigned key) {
  // A twentieth of the maximum, at least 1: maximum 100 steps by 5, maximum 10 by 1 (10 / 20 is
  // 0).
  const int step = std::max(1, m_nMax / 20);
  int position = m_nPos;
  switch (key) {
    case VK_LEFT: case VK_DOWN: position -= step; break;
    case VK_RIGHT: case VK_UP: position += step; break;
    case VK_HOME: position = 0; break;
    case VK_END: position = m_nMax; break;
    default: return false;
  }
  const int before = m_nPos;
  MoveTo(position);
  // A key is a move and its end at once: whoever waits for the thumb's release hears it too.
  if (m_nPos != before) FireEvent(DXE_SLIDER_RELEASED);
  return true;
}

void dxSlider::OnInput(const dxInput& in) {
  if (HasState(DXS_DISABLED)) return;
  const bool on_thumb = Inside(m_rcThumb, in.x, in.y);
  switch (in.code) {
    case DXI_LBUTTONDOWN:
    case DXI_LBUTTONDBLCLK: {
      const int travel = Travel();
      if (travel <= 0 || m_nMax <= 0) return;  // nothing can move: no jump, no drag
      m_bThumbState |= DXS_PRESSED;
      // A press off the thumb first puts the thumb's centre under the pointer. At left 0, width
      // 220, a 20-pixel thumb (travel 200) and maximum 100, a click at 110 gives (110 - 10) * 100
      // / 200 = 50, so the thumb spans 100..120. The drag then starts from there.
      if (!on_thumb) {
        const int thumb = m_bVertical ? ThumbSize().cy : ThumbSize().cx;
        MoveTo(MulDiv(Along(in) - thumb / 2 - Start(), m_nMax, travel));
      }
      m_bDragging = true;
      m_nDragStart = Along(in);
      m_nDragStartPos = m_nPos;
      Invalidate(false);
      return;
    }
    case DXI_MOVE:
      if (m_bDragging) {
        if (const int travel = Travel(); travel > 0)
          MoveTo(m_nDragStartPos + MulDiv(Along(in) - m_nDragStart, m_nMax, travel));
        return;
      }
      // Hover flips only when the pointer crosses the thumb's edge, so a move that stays on one
      // side causes no repaint.
      if (on_thumb != ((m_bThumbState & DXS_HOVER) != 0)) {
        m_bThumbState ^= DXS_HOVER;
        Invalidate(false);
      }
      return;
    case DXI_LEAVE:
      if (!m_bDragging && (m_bThumbState & DXS_HOVER)) {
        m_bThumbState &= ~DXS_HOVER;
        Invalidate(false);
      }
      return;
    case DXI_LBUTTONUP:
      if (!on_thumb) m_bThumbState &= ~DXS_HOVER;
      OnPressLost();
      return;
    default:
      return;
  }
}
