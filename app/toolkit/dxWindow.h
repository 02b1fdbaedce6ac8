// The window host: a top-level window whose client area holds an element tree, lays it out,
// paints it through one back buffer, routes mouse input and shows tooltips; modal dialogs and
// drop-down pop-ups.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/toolkit/dxControl.h"
#include "app/toolkit/dxEvents.h"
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
// A window posts this to itself to deliver a coalesced message once (wParam = the message).
constexpr platform::UINT DXM_DEFERRED = 0xBF00;
// The class of windows created without a class name.
inline constexpr const char* kDxWindowClass = "DXWindow";
// The class of drop-down pop-ups (a combo box's list, a program's own drop-downs).
inline constexpr const char* kDxDroppedClass = "DXDropped";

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

  // The element that takes the keys (nullptr: none).
  dxElement* FocusedElement() const { return m_pFocus; }
  // Moves the keyboard focus; `show_mark` draws the focus mark (focus moved by a key, not by
  // the pointer). nullptr clears it.
  void SetFocusedElement(dxElement* element, bool show_mark);
  // The tree changed: with SUITE_UI_TREE set, the window's tree dump follows (dxUiTree.h).
  void NoteTreeChanged(const char* reason);
  // An element leaves the window: nothing may point at it any more.
  void ForgetElementEverywhere(dxElement* element);
  // Elements that host a window of their own (the web view) hear after each paint, so that
  // window follows the tree: hidden with its element, with its tab. The answer stays valid
  // only while the host lives (lock it to unwatch).
  using PaintWatchers = std::map<const dxElement*, std::function<void()>>;
  std::weak_ptr<PaintWatchers> WatchPaints(const dxElement* element, std::function<void()> after_paint);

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
  // The innermost element that took the last button-down.
  dxElement* PressedLeaf() const;
  void FreeBuffer();
  // Writes the pending tree dump now when enough time has passed, else arms its timer.
  void FlushTreeDump(bool force);
  // Keys: Tab order, Enter/Space/Escape, arrows to the focused element. True when used.
  bool OnKeyDown(platform::WPARAM key);
  // Draws the focus mark around the focused element.
  void PaintFocusMark(platform::HDC hdc);
  dxElement* m_pFocus = nullptr;
  bool m_bFocusMark = false;
  bool m_bShiftDown = false;  // by the key messages, in their order
  std::shared_ptr<PaintWatchers> m_pPaintWatchers = std::make_shared<PaintWatchers>();
  const char* m_pszTreeReason = nullptr;  // pending dump, nullptr: none
  uint64_t m_uLastTreeDumpMs = 0;
  // Whether this object deletes itself when its window is gone (menus, the splash window).
  virtual bool OwnsItself() const { return true; }
  // Whether a drag from a point no element keeps moves the window (pop-ups stay put: a press
  // on an item that wobbles a few pixels is a pick, not a move).
  virtual bool MovesWithPointer() const { return true; }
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

  // ---- typed lookup and binding (defined in dxBind.h) ----
  // The control of the id as a T; nullptr when the layout has no such id or the element is of
  // another class, which is logged once per id and otherwise skipped.
  template <class T>
  T* Find(int id);
  // Subscribes a handler taking the control (T&) to one of its events; to its default event
  // (dxDefaultEvent) without one. Returns the control, nullptr when it is missing (logged once).
  template <class T, class F>
  T* Bind(int id, dxEvent event, F&& handler);
  template <class T, class F>
  T* Bind(int id, F&& handler);

  // ---- message map (typed forms in dxMessages.h) ----
  // How a mapped message is delivered: each one as it comes, or coalesced: while one is
  // waiting to be handled, more of the same are dropped, so a flood (one per composed frame)
  // costs at most one handling per turn of the message loop.
  enum class Delivery { kEach, kCoalesced };
  // Answers whether the message was handled; unhandled messages go on to the toolkit.
  using MessageHandler = std::function<bool(platform::WPARAM, platform::LPARAM, platform::LRESULT&)>;
  // Handlers of one message run in the order they were added.
  void OnMessage(platform::UINT message, MessageHandler handler, Delivery delivery = Delivery::kEach);
  template <class C, class M>
  void OnMessage(platform::UINT message, void (C::*handler)(const M&), Delivery delivery = Delivery::kEach);
  template <class C>
  void OnMessage(platform::UINT message, void (C::*handler)(), Delivery delivery = Delivery::kEach);
  // Window attributes of the layout beyond the host's: `defaultButton` and `cancelButton`, the
  // ids of the buttons Enter and Escape press.
  void OnAttribute(uint32_t name_hash, const char* value) override;
  int DefaultButtonId() const { return m_nDefaultButton; }
  int CancelButtonId() const { return m_nCancelButton; }
  // Presses the button of the id as a click would; false when it is missing or disabled.
  bool PressButton(int id);

  // WM_COMMAND of a menu or tray command (lParam 0) with this id.
  void OnCommand(int command_id, std::function<void()> handler);
  // Commands no OnCommand handler took (the page host hands them to the current page).
  void OnOtherCommand(std::function<void(int command_id)> handler);

  std::map<int, dxElement*> m_mapIds;
  int m_nDialogResult = 0;

 private:
  void ReportMissing(int id, bool other_class);
  bool DispatchMapped(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam,
                      platform::LRESULT& result);
  struct MappedMessage {
    std::vector<MessageHandler> handlers;
    Delivery delivery = Delivery::kEach;
    bool pending = false;      // a coalesced delivery waits in the queue
    platform::WPARAM wparam = 0;  // the latest parameters of a coalesced message
    platform::LPARAM lparam = 0;
  };
  std::map<platform::UINT, MappedMessage> m_mapMessages;
  std::map<int, std::vector<std::function<void()>>> m_mapCommands;
  std::vector<std::function<void(int)>> m_vecOtherCommands;
  std::set<int> m_setReported;  // ids already logged as missing
  int m_nDefaultButton = 0;
  int m_nCancelButton = 0;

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

 protected:
  bool MovesWithPointer() const override { return false; }
};

// The colour of the keyboard focus mark (the skin's accent).
void dxSetFocusMarkColor(platform::COLORREF color);
platform::COLORREF dxFocusMarkColor();

// Looks up the entry points of layered painting and alpha drawing before the first window.
struct dxToolkitEntryPoints {
  decltype(&platform::UpdateLayeredWindow) update_layered_window = nullptr;
  decltype(&platform::AlphaBlend) alpha_blend = nullptr;
};
// Also registers the toolkit's window classes, so any window can be made from the start.
const dxToolkitEntryPoints& dxToolkitInit();
// Registers "DXWindow" and "DXDropped" once; false when the platform refuses.
bool dxRegisterToolkitClasses();
