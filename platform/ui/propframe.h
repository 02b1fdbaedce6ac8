// Property pages and the property frame that shows them (OleCreatePropertyFrame).
//
// The frame is a modal GTK dialog owned by the given window (disabled while it is open): one
// tab per page, OK / Cancel / Apply. The suite's message loop keeps running inside it, so the
// owner keeps painting and timers keep firing; the call returns when the user closes it.
//
// Page windows. The HWND a page gets in Activate names a column of controls in its tab. A page
// fills it with PropertyPageAddSlider / PropertyPageAddCheck and reads the user's values back
// with PropertyPageGetValue; the frame lays the controls out, so pages never deal with the
// toolkit themselves. The handle is valid until Deactivate returns.
#pragma once

#include <functional>

#include "platform/com/unknwn.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace platform {

using LCID = DWORD;

inline constexpr IID IID_IPropertyPageSite{0xb196b28c, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};
inline constexpr IID IID_IPropertyPage{0xb196b28d, 0xbab4, 0x101a, {0xb6, 0x9c, 0x00, 0xaa, 0x00, 0x34, 0x1d, 0x07}};

// OnStatusChange flags.
inline constexpr DWORD PROPPAGESTATUS_DIRTY = 0x01;
inline constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x02;
inline constexpr DWORD PROPPAGESTATUS_CLEAN = 0x04;

// The page's size (the layout of SIZE; its own name, as this header is used both beside the
// drawing headers and beside the graph headers, which each declare a SIZE).
struct SIZEL {
  LONG cx;
  LONG cy;
};

struct PROPPAGEINFO {
  ULONG cb;
  char* pszTitle;       // UTF-8, CoTaskMemAlloc'ed (the frame frees it)
  SIZEL size;           // pixels the page wants
  char* pszDocString;   // CoTaskMemAlloc'ed or null
  char* pszHelpFile;    // CoTaskMemAlloc'ed or null
  DWORD dwHelpContext;
};

class IPropertyPageSite : public IUnknown {
 public:
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* lcid) = 0;
  virtual HRESULT GetPageContainer(IUnknown** container) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

class IPropertyPage : public IUnknown {
 public:
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(UINT command) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;  // S_OK dirty, S_FALSE clean
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(const char* help_dir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPage() = default;
};

// The active window of this thread (as in ui.h, which callers of the graph headers cannot
// include: both declare drawing types of the same names).
HWND GetActiveWindow();

// Creates each page (CoCreateInstance of its class id, IPropertyPage), gives it the objects and
// shows the frame. x, y: the frame's place in the owner's client area (the frame is kept on the
// screen). caption null: the first page's title. Returns S_OK when the user closed the frame,
// E_INVALIDARG without objects or pages, E_FAIL without a display, the creation error of a page
// that cannot be made. A WM_QUIT received while it is open closes it and is posted again.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, const char* caption, ULONG object_count,
                               IUnknown** objects, ULONG page_count, const CLSID* pages, LCID lcid,
                               DWORD reserved, void* reserved2);

// Controls of a page window (see the top of this file). `id` names the control within the page;
// on_change runs (on the frame's thread) with the new value whenever the user moves it.
using PropertyControlChanged = std::function<void(int value)>;
bool PropertyPageAddSlider(HWND page, int id, const char* label, int min, int max, int step, int value,
                           PropertyControlChanged on_change);
bool PropertyPageAddCheck(HWND page, int id, const char* label, bool value, PropertyControlChanged on_change);
// The control's current value (a check box gives 0 or 1); false for an unknown page or id.
bool PropertyPageGetValue(HWND page, int id, int* value);
// Sets the control without calling on_change.
bool PropertyPageSetValue(HWND page, int id, int value);

}  // namespace platform
