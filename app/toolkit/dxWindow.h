// The window host: a top-level window whose client area holds an element tree, lays it out,
// paints it through one back buffer, routes mouse input and shows tooltips; modal dialogs and
// drop-down pop-ups.
#pragma once

#include <map>
#include <vector>

#include "app/toolkit/dxControl.h"
#include "platform/ui/ui.h"

// Window flags of dxWindowImplBase.
constexpr uint32_t DXW_DIALOG = 0x1;
constexpr uint32_t DXW_KEEPPOSITION = 0x2;
constexpr uint32_t DXW_RESIZABLE = 0x4;
constexpr uint32_t DXW_MODALLOOP = 0x10;
constexpr uint32_t DXW_LAYERED = 0x1000;
constexpr uint32_t DXW_SHADOW = 0x2000;

// The message id under which WM_COMMAND of a child window is reflected to that child.
constexpr platform::UINT DXM_REFLECTED_COMMAND = 0x2111;
// The class of windows created without a class name.
inline constexpr const char* kDxWindowClass = "DXWindow";

class dxWindow {
 public:
  platform::HWND m_hWnd = nullptr;
};

class IMessageMap {
 public:
  virtual bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                                    platform::LRESULT& result) = 0;
  virtual bool Create(platform::HWND parent, const char* class_name, const char* title, const platform::RECT& rect,
                      platform::DWORD style, platform::DWORD ex_style) = 0;
  virtual void OnFinalMessage(platform::HWND hwnd) = 0;
  virtual void ArrangeWindow(unsigned flags, const platform::RECT& rect) = 0;

 protected:
  ~IMessageMap() = default;
};

// Binds one window to its object through the shared window procedure.
class dxWindowImplRoot : public dxWindow, public IMessageMap {
 public:
  dxWindowImplRoot() = default;
  virtual ~dxWindowImplRoot();
  dxWindowImplRoot(const dxWindowImplRoot&) = delete;
  dxWindowImplRoot& operator=(const dxWindowImplRoot&) = delete;

  bool Create(platform::HWND parent, const char* class_name, const char* title, const platform::RECT& rect,
              platform::DWORD style, platform::DWORD ex_style) override;
  void OnFinalMessage(platform::HWND hwnd) override;
  void ArrangeWindow(unsigned flags, const platform::RECT& rect) override;
  // Runs the window procedure the window had before (DefWindowProc for our own class).
  platform::LRESULT DefaultProc(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);

  static platform::LRESULT SharedWindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                            platform::LPARAM lparam);

  platform::WNDPROC m_pfnSuperWindowProc = platform::DefWindowProc;
};

class dxWindowImplBase : public dxWindowImplRoot, public dxCompoundControl {
 public:
  dxWindowImplBase() = default;
  ~dxWindowImplBase() override;

  bool Create(platform::HWND parent, const char* class_name, const char* title, const platform::RECT& rect,
              platform::DWORD style, platform::DWORD ex_style) override;
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;
  void OnFinalMessage(platform::HWND hwnd) override;  // windows that own themselves delete themselves
  void ArrangeWindow(unsigned flags, const platform::RECT& rect) override;
  // The root element: clip to the update rectangle, the window's style over everything, then
  // the children that meet the rectangle.
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;

  // Adds a root child (owned by the window).
  void AddRootChild(dxElement* child);
  const std::vector<dxElement*>& RootChildren() const { return m_vecChildren; }
  // Centres the window (see CenterWindow in the host's description).
  void CenterWindow();
  // Tooltip of the window: shown with a text, hidden.
  void ShowTooltip(const std::string& text);
  void HideTooltip();
  bool IsLayeredPainted() const { return (m_dwWndFlags & (DXW_LAYERED | DXW_SHADOW)) == (DXW_LAYERED | DXW_SHADOW); }

  uint32_t m_dwWndFlags = 0;
  platform::SIZE m_szInit;
  platform::SIZE m_szMin;
  uint8_t m_border[4] = {0, 0, 0, 0};
  uint8_t m_roundCorner[2] = {0, 0};
  uint8_t m_shadow[4] = {0, 0, 0, 0};
  Style* m_pWndStyle = nullptr;
  platform::HWND m_hTooltip = nullptr;
  platform::TOOLINFO m_toolInfo;
  platform::HDC m_hMemDC = nullptr;
  platform::HBITMAP m_hMemBitmap = nullptr;
  platform::HGDIOBJ m_hOldBitmap = nullptr;
  bool m_bRebuildBuffer = true;
  std::vector<dxElement*> m_vecAllElements;  // every element of the layout in document order

 protected:
  void OnPaint();
  void RouteMouse(int code, platform::LPARAM lparam, int extra);
  // Whether the innermost element that took the last button-down follows the pointer itself.
  bool PressKeepsPointer() const;
  void FreeBuffer();
  // Whether this object deletes itself when its window is gone (menus, the splash window).
  virtual bool OwnsItself() const { return true; }
};

class dxWindowImpl : public dxWindowImplBase {
 public:
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;
  // Looks the id up in the id map.
  dxElement* FindControl(int id) const;
  // Builds the element tree from the skin's "Window/<name>" (or re-applies it to the tree the
  // window has); false when the entry is missing, malformed or not a window layout: the window
  // then stays as it was, usable.
  bool LoadLayout(const char* name);
  // Applies the layout's attributes again to the existing elements in document order (after a
  // skin switch) and repaints; false when the document does not match the window's elements.
  bool ReloadLayout(const char* name);
  // Enters an element (and its id) into the window's lists, as loading a layout does.
  void RegisterElement(dxElement* element);

  std::map<int, dxElement*> m_mapIds;
  int m_nDialogResult = 0;

 protected:
  bool OwnsItself() const override { return false; }  // the owner deletes these
};

class dxDialogImpl : public dxWindowImpl {
 public:
  // Runs the dialog modally; returns the dialog result, -1 when the window cannot be created.
  int DoModal(platform::HWND parent, const char* title, const platform::RECT& rect);
  // Ends the modal loop from code with a result.
  void EndDialog(int result);
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;
};

class dxDroppedWindowImpl : public dxWindowImpl {
 public:
  // The control that dropped this pop-up and its dropped mark (cleared when the pop-up closes).
  void SetOwnerControl(dxControl* control, bool* dropped_mark);
  // Marks the owner dropped, shows the pop-up at the screen point without resizing it and
  // repaints it at once.
  void ShowDropped(platform::POINT screen_point);
  bool ProcessWindowMessage(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                            platform::LRESULT& result) override;

  dxControl* m_pOwnerControl = nullptr;
  bool* m_pbDropped = nullptr;
};

// Looks up the entry points of layered painting and alpha drawing before the first window.
struct dxToolkitEntryPoints {
  decltype(&platform::UpdateLayeredWindow) update_layered_window = nullptr;
  decltype(&platform::AlphaBlend) alpha_blend = nullptr;
};
const dxToolkitEntryPoints& dxToolkitInit();
