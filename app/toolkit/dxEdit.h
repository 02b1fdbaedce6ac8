// The edit: drawn by its style like any element, it becomes a native text entry (a child
// window of class "DXEdit") only while the user types, and goes back to drawing its text when
// the entry loses the focus.
#pragma once

#include <string>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxControl.h"
#include "app/toolkit/dxWindow.h"
#include "platform/ui/ui.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

#include <vector>

// Event ids raised by the edit.
constexpr int DXE_EDIT_CHANGE = 5;  // the text of the native entry changed
constexpr int DXE_EDIT_END = 9;     // editing ended (the entry lost the focus)
constexpr int DXE_EDIT_ENTER = 12;  // Enter pressed while editing

// The class of the native entry windows: the system "Edit" class with the toolkit's procedure.
inline constexpr const char* kDxEditClass = "DXEdit";

// The native entry window of an owner control (the edit, or a combo box's edit part): forwards
// what the owner needs and otherwise lets the system entry work.
template <class T>
class IEditWnd {
 public:
  explicit IEditWnd(T* owner) : m_pOwner(owner) {}
  ~IEditWnd();
  IEditWnd(const IEditWnd&) = delete;
  IEditWnd& operator=(const IEditWnd&) = delete;

  // Creates the window in the parent's client area with the text, font and focus.
  bool Create(platform::HWND parent, const platform::RECT& rect, bool multiline, const std::string& text,
              platform::HFONT font);
  void Destroy();
  std::string GetText() const;

  platform::HWND m_hWnd = nullptr;

 private:
  static platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                      platform::LPARAM lparam);
  T* m_pOwner;
};

class dxEdit : public dxControl, public dxStyleSubject {
 public:
  dxEdit();
  ~dxEdit() override;

  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  const std::string* StyleText() const override { return &m_strText; }

  // Stores the text; while editing it also goes into the entry and event 5 follows.
  void SetText(const std::string& text);
  // The entry's text while editing, else the stored text.
  void Describe(dxDescription& out) const override { out.text = GetText(); }
  const char* DefaultStyleName() const override { return "edit"; }
  std::string GetText() const;
  // Opens the entry as a click into the text area does.
  bool BeginEdit();
  bool IsEditing() const { return m_wndEdit.m_hWnd != nullptr; }
  // The area the text and the entry occupy: the element deflated by the style's margins.
  platform::RECT TextRect() const;

  // Called by the entry window.
  void OnEditChange() { FireEvent(DXE_EDIT_CHANGE); }
  void OnEditEnter() { FireEvent(DXE_EDIT_ENTER); }
  void OnEditKillFocus();

  std::string m_strText;
  IEditWnd<dxEdit> m_wndEdit;

 private:
  bool Multiline() const;
};

// The system "Edit" procedure under "DXEdit" (after registration).
platform::WNDPROC dxEditSuperProc();
namespace dx_edit_detail {
// Window properties of a "DXEdit" window: the owner's procedure and its IEditWnd.
inline constexpr const char* kOwnerProcProp = "dxeditowner";
}  // namespace dx_edit_detail

// Registers "DXEdit" (once) on top of the system "Edit" class; false when there is none (no
// display).
bool dxRegisterEditClass();

// ---- IEditWnd --------------------------------------------------------------------------------

template <class T>
inline IEditWnd<T>::~IEditWnd() {
  Destroy();
}


template <class T>
inline bool IEditWnd<T>::Create(platform::HWND parent, const platform::RECT& rect, bool multiline, const std::string& text, platform::HFONT font) {
  if (m_hWnd || !parent || !dxRegisterEditClass()) return false;
  const platform::DWORD style = platform::WS_CHILD | platform::WS_VISIBLE | (multiline ? (platform::ES_MULTILINE | platform::ES_AUTOVSCROLL) : platform::ES_AUTOHSCROLL);
  platform::HWND hwnd = platform::CreateWindowEx(0, kDxEditClass, text.c_str(), style, rect.left, rect.top, rect.right - rect.left,
                             rect.bottom - rect.top, parent, nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  m_hWnd = hwnd;
  platform::SetProp(hwnd, "dxeditobject", this);
  platform::SetProp(hwnd, dx_edit_detail::kOwnerProcProp, reinterpret_cast<void*>(&IEditWnd<T>::WindowProc));
  if (font) platform::SendMessage(hwnd, platform::WM_SETFONT, reinterpret_cast<platform::WPARAM>(font), platform::TRUE);
  platform::ShowWindow(hwnd, platform::SW_SHOW);
  platform::SetFocus(hwnd);
  return true;
}

template <class T>
inline void IEditWnd<T>::Destroy() {
  platform::HWND hwnd = m_hWnd;
  if (!hwnd) return;
  m_hWnd = nullptr;
  platform::RemoveProp(hwnd, "dxeditobject");
  platform::RemoveProp(hwnd, dx_edit_detail::kOwnerProcProp);
  if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
}

template <class T>
inline std::string IEditWnd<T>::GetText() const {
  if (!m_hWnd) return {};
  // The window hands out what fits: a text that filled the buffer may go on, so the buffer
  // grows until the text ends inside it (a pasted document is not cut at 64 KiB).
  std::vector<char> buf(64 * 1024);
  while (true) {
    const int n = platform::GetWindowText(m_hWnd, buf.data(), static_cast<int>(buf.size()));
    if (n < 0) return {};
    // A cut lands on a character boundary, up to three bytes short of the end.
    if (static_cast<size_t>(n) + 4 < buf.size() || buf.size() >= (size_t{1} << 30))
      return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 4);
  }
}

template <class T>
inline platform::LRESULT IEditWnd<T>::WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) {
  auto* self = static_cast<IEditWnd<T>*>(platform::GetProp(hwnd, "dxeditobject"));
  if (!self || self->m_hWnd != hwnd) return platform::CallWindowProc(dxEditSuperProc(), hwnd, message, wparam, lparam);
  switch (message) {
    case platform::WM_CONTEXTMENU:
      return 0;  // no context menu
    case platform::WM_KEYDOWN: {
      const platform::LRESULT r = platform::CallWindowProc(dxEditSuperProc(), hwnd, message, wparam, lparam);
      if (wparam == platform::VK_RETURN) self->m_pOwner->OnEditEnter();
      return r;
    }
    case platform::WM_KILLFOCUS: {
      const platform::LRESULT r = platform::CallWindowProc(dxEditSuperProc(), hwnd, message, wparam, lparam);
      self->m_pOwner->OnEditKillFocus();  // may destroy this window
      return r;
    }
    case DXM_REFLECTED_COMMAND:
      if (platform::HIWORD(wparam) == platform::EN_CHANGE) self->m_pOwner->OnEditChange();
      return 0;
    default:
      return platform::CallWindowProc(dxEditSuperProc(), hwnd, message, wparam, lparam);
  }
}

