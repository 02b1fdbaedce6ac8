// The simple controls: the button family (push, check, radio, toggle, image, icon, toggle icon,
// close-glyph, system and colour buttons, tab items), the label, the image and the separator.
// Each draws through its style and reports clicks through its event table.
#pragma once

#include <cstdint>
#include <string>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxControl.h"

// Event ids raised by the buttons.
constexpr int DXE_CLICK = 0;        // released over the button after being pressed on it
constexpr int DXE_CLOSE_GLYPH = 10;  // released over a close glyph after being pressed on it

// Reads a fixed state ("hover", "pressed", "checked", "disabled", comma-separated) from a layout,
// so a gallery can show a control in every state; true when the attribute was `state`.
bool dxApplyStateAttribute(dxElement* element, uint32_t name_hash, const char* value);

class dxButton : public dxControl, public dxStyleSubject {
 public:
  enum Kind : uint8_t { kPush = 0, kCheck = 2, kRadio = 3, kToggle = 4 };
  dxButton() = default;
  explicit dxButton(uint8_t kind) : m_bKind(kind) {}

  void OnInput(const dxInput& input) override;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Reset() override;
  const std::string* StyleText() const override { return &m_strText; }
  platform::HFONT StyleFont() const override { return m_hFont; }

  // Check boxes, radio and toggle buttons (and toggle icon buttons, whose look follows the
  // checked state): repaints only on a change.
  virtual void SetCheck(bool checked);
  bool GetCheck() const { return HasState(DXS_CHECKED); }
  void SetText(const std::string& text);
  const std::string& GetText() const { return m_strText; }
  void Describe(dxDescription& out) const override {
    out.text = m_strText;
    if (m_bKind != kPush) out.checked = GetCheck();
  }
  // A click from the keyboard or the program: what releasing the pointer over the button does.
  // Nothing while disabled.
  void PerformClick() {
    if (!HasState(DXS_DISABLED)) OnClicked();
  }
  bool AcceptsFocus() const override { return true; }
  // Space and Enter click the focused button.
  bool OnKey(unsigned key) override;
  // The program disables a control by this flag; a disabled control ignores input.
  void SetDisabled(bool disabled);

  uint8_t m_bKind = kPush;
  std::string m_strText;
  platform::HFONT m_hFont = nullptr;
  platform::COLORREF m_crText = 0;

 protected:
  // The release over the button that counts as a click.
  virtual void OnClicked();
  // Clears the other radio buttons of this one's group.
  void UncheckGroup();
};

class dxCheckBox : public dxButton {
 public:
  dxCheckBox() : dxButton(kCheck) {}
  const char* DefaultStyleName() const override { return "checkbox"; }
};

class dxRadioButton : public dxButton {
 public:
  dxRadioButton() : dxButton(kRadio) {}
  const char* DefaultStyleName() const override { return "radiobutton"; }
};

class dxToggleButton : public dxButton {
 public:
  dxToggleButton() : dxButton(kToggle) {}
};

class dxImageButton : public dxButton {
 public:
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void Reset() override;
  Image* m_pImage = nullptr;
};

class dxIconButton : public dxButton {
 public:
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Reset() override;
  Image* StyleIcon() const override { return m_pIcon; }
  Image* m_pIcon = nullptr;
};

// Shows `icon` and its text while unchecked, `offIcon` and `offText` while checked. It clicks
// like a push button; the program sets the checked state (SetCheck) when the click takes effect.
class dxToggleIconButton : public dxButton {
 public:
  dxToggleIconButton() = default;
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Reset() override;
  const std::string* StyleText() const override { return GetCheck() ? &m_strOffText : &m_strText; }
  Image* StyleIcon() const override { return GetCheck() ? m_pOffIcon : m_pIcon; }
  void SetCheck(bool checked) override;
  void Describe(dxDescription& out) const override {
    out.text = *StyleText();
    out.checked = GetCheck();
  }
  Image* m_pIcon = nullptr;
  Image* m_pOffIcon = nullptr;
  std::string m_strOffText;
};

// A button with a close glyph at its right end; the glyph has its own hover and pressed looks
// and raises event 10 after event 0 when it is clicked.
class dxCloButton : public dxButton {
 public:
  void OnInput(const dxInput& input) override;
  bool StylePart(Part part, platform::RECT* rect, uint8_t* state) const override;
  // The glyph's rectangle: the size of the style's glyph picture, at the button's top right.
  platform::RECT GlyphRect() const;
  uint8_t m_bGlyphState = 0;  // DXS_HOVER, DXS_PRESSED
};

// Minimise, maximise, restore or close the window it lives in; in a dialog it ends the dialog.
class dxSysButton : public dxButton {
 public:
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Reset() override;
  platform::WPARAM m_uCommand = 0xF020;  // SC_MINIMIZE when `type` is absent

 protected:
  void OnClicked() override;
};

class dxColorButton : public dxButton {
 public:
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void SetColor(platform::COLORREF color);
  platform::COLORREF m_crColor = 0;
};

// A tab of a tab control; its page is the element shown while the tab is selected.
class dxTabItem : public dxIconButton {
 public:
  ~dxTabItem() override;
  // Takes ownership of the page; a tab keeps the first page it is given (the tab control).
  bool SetPage(dxElement* page);
  dxElement* GetPage() const { return m_pPage; }
  bool ShowsChild(const dxElement* child) const override { return child != m_pPage || HasState(DXS_CHECKED); }
  bool AcceptsFocus() const override { return false; }  // the tab control takes the keys
  dxElement* m_pPage = nullptr;  // owned
};

class dxLabel : public dxControl {
 public:
  enum Align : uint8_t { kLeft, kCenter, kRight };
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void Reset() override;
  void SetText(const std::string& text);
  void Describe(dxDescription& out) const override { out.text = m_strText; }
  const std::string& GetText() const { return m_strText; }

  std::string m_strText;
  platform::HFONT m_hFont = nullptr;
  platform::COLORREF m_crText = platform::RGB(77, 121, 146);
  bool m_bColorSet = false;  // the layout or the program chose the colour
  uint8_t m_bAlign = kLeft;
};

class dxImage : public dxControl {
 public:
  void OnAttribute(uint32_t name_hash, const char* value) override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void Reset() override;
  Image* m_pImage = nullptr;
};

class dxSeparator : public dxControl {};
