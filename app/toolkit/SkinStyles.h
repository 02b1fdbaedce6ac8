// The skin's styles: each draws one kind of control from its images by the element's state.
// Created by the resource manager from style documents ("Style" / "Config" / "Prop").
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/toolkit/SkinImage.h"
#include "app/toolkit/Style.h"
#include "app/toolkit/dxElement.h"

// What a style may ask of an element beyond its rectangle and state. Controls that have text,
// a font or moving parts (the close glyph, scroll arrows and thumb, the slider's thumb)
// implement it; without it a style draws from the rectangle alone.
class dxStyleSubject {
 public:
  enum Part { kGlyph, kUpArrow, kDownArrow, kThumb };
  virtual ~dxStyleSubject() = default;
  virtual const std::string* StyleText() const { return nullptr; }
  virtual platform::HFONT StyleFont() const { return nullptr; }
  // The icon an icon button shows beside its text, or none.
  virtual Image* StyleIcon() const { return nullptr; }
  // The rectangle and state flags of a part; false when the part is absent (a scroll bar that
  // cannot scroll has no thumb).
  virtual bool StylePart(Part part, platform::RECT* rect, uint8_t* state) const;
};

// Every value a style document can set; each class reads the names its table allows.
struct StyleProps {
  Image* up = nullptr;
  Image* over = nullptr;
  Image* down = nullptr;
  Image* disabled = nullptr;
  Image* checkedUp = nullptr;
  Image* checkedOver = nullptr;
  Image* checkedDown = nullptr;
  Image* checkedDisabled = nullptr;
  Image* cloUp = nullptr;
  Image* cloOver = nullptr;
  Image* cloDown = nullptr;
  Image* img = nullptr;
  Image* dropBtn = nullptr;
  Image* bar = nullptr;
  Image* track = nullptr;
  Image* upArrow[4] = {};    // up, over, down, disabled
  Image* downArrow[4] = {};  // up, over, down, disabled
  Image* thumb[3] = {};      // up, over, down
  Image* thumbIcon[3] = {};  // up, over, down
  uint8_t grid[4] = {};
  uint8_t thumbGrid[4] = {};
  uint8_t border[4] = {};
  uint8_t margin[4] = {};
  platform::COLORREF textColor = 0;
  bool hasTextColor = false;  // the document set textColor
  platform::COLORREF checkedTextColor = 0;
  bool downOffset = false;
  bool layered = false;
  bool multiline = false;
  int itemHeight = 0;
  int iconGap = 0;
  std::string textPlacement;
  std::string style;
  std::string style2;
};

// The shared part of all style classes: reading `Prop` by the class's attribute table.
class StyleBase : public Style {
 public:
  bool Reload(const void* data, size_t size) override;
  bool Load(const void* config) override;  // a rapidxml element
  void DrawRect(platform::HDC hdc, const platform::RECT& rect, unsigned state) override;
  void DrawElement(platform::HDC hdc, dxElement* element) override;
  void Clear() override;

  const StyleProps& Props() const { return m_props; }

 protected:
  // The attribute names this class reads (null-terminated list).
  virtual const char* const* Names() const = 0;
  // Values before `Prop` is read.
  virtual void Defaults(StyleProps&) const {}
  // Draws the element's picture; `text` and `font` may be null.
  virtual void Draw(platform::HDC hdc, const platform::RECT& rect, unsigned state, const dxStyleSubject* subject) = 0;

  StyleProps m_props;
};

#define SKIN_STYLE_CLASS(Name)                                                                            \
  class Name : public StyleBase {                                                                         \
   protected:                                                                                             \
    const char* const* Names() const override;                                                           \
    void Defaults(StyleProps& p) const override;                                                          \
    void Draw(platform::HDC hdc, const platform::RECT& rect, unsigned state, const dxStyleSubject* s) override; \
  };
SKIN_STYLE_CLASS(Style_background)
SKIN_STYLE_CLASS(Style_button)
SKIN_STYLE_CLASS(Style_cloButton)
SKIN_STYLE_CLASS(Style_iconButton)
SKIN_STYLE_CLASS(Style_toggleButton)
SKIN_STYLE_CLASS(Style_toggleIconButton)
SKIN_STYLE_CLASS(Style_checkButton)
SKIN_STYLE_CLASS(Style_comboBox)
SKIN_STYLE_CLASS(Style_edit)
SKIN_STYLE_CLASS(Style_listCtrl)
SKIN_STYLE_CLASS(Style_listItem)
SKIN_STYLE_CLASS(Style_menu)
SKIN_STYLE_CLASS(Style_menuItem)
SKIN_STYLE_CLASS(Style_scrollBar)
SKIN_STYLE_CLASS(Style_slider)
#undef SKIN_STYLE_CLASS

// Parses a style document (bytes, no terminator needed) into a new style; nullptr for
// malformed XML, a document without Style/Config or an unknown type name.
std::unique_ptr<Style> CreateStyleFromDocument(const void* data, size_t size);

// Value forms of skin documents.
// "#" followed by hexadecimal digits, read as a COLORREF; false (value unchanged) otherwise.
bool ParseSkinColor(const char* text, platform::COLORREF* color);
// Up to `count` comma-separated decimal numbers; returns how many were read.
int ParseSkinNumbers(const char* text, int* out, int count);
// Four numbers stored as bytes (low 8 bits, as the documents' format keeps them).
void ParseSkinBytes(const char* text, uint8_t out[4]);
