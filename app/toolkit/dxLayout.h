// Building element trees from layout documents: the classes by tag, and a stand-in control for
// control tags whose classes are registered later.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/toolkit/SkinStyles.h"
#include "app/toolkit/dxControl.h"

// The classes built for the tags, by tag hash.
using dxClassTable = std::map<uint32_t, std::function<dxElement*()>>;
// Enters the toolkit's control classes into the table (dxControlClasses.cpp); they replace the
// stand-ins of their tags.
void dxRegisterControlClasses(dxClassTable& table);

// Registers the class built for a tag (the class name without "dx"); a later registration
// replaces an earlier one. Panels are registered from the start.
void dxRegisterElementClass(const char* tag, std::function<dxElement*()> create);
// A new element for the tag, nullptr for tags nobody registered.
dxElement* dxCreateElement(const char* tag);

// The attribute key that, with the value "1", drops an element and its contents from a layout
// as it is read (for pieces a skin wants to leave out without restructuring its document).
// Matched by hash; skins write "discard_afmjplqe" for it, or the readable "discard".
constexpr uint32_t kDiscardAttributeHash = 1439697703u;

// Control tags stand in as this until their classes exist: a control drawn by its style, with
// a text, a font of the font table, a fixed state ("hover", "pressed", "checked", "disabled", comma-separated) and a
// position of its moving part (`value`, 0..100), so galleries and early windows show every style
// in every state. What a style is drawn over is painted too: a colour button's colour (`color`,
// "#BBGGRR" like the styles' colours) and an image button's or image's picture (`img`, `src`).
class dxStyledControl : public dxControl, public dxStyleSubject {
 public:
  explicit dxStyledControl(uint32_t tag_hash) : m_uTag(tag_hash) {}
  void OnAttribute(uint32_t name_hash, const char* value) override;
  const std::string* StyleText() const override { return &m_strText; }
  platform::HFONT StyleFont() const override { return m_hFont; }
  bool StylePart(Part part, platform::RECT* rect, uint8_t* state) const override;
  void Paint(platform::HDC hdc, const platform::RECT& clip) override;
  void Reset() override;
  void Describe(dxDescription& out) const override {
    if (!m_strText.empty()) out.text = m_strText;
  }

  uint32_t m_uTag;
  std::string m_strText;
  int m_nValue = 30;
  platform::HFONT m_hFont = nullptr;  // from the font table, by the attribute `font`
  bool m_bColor = false;
  platform::COLORREF m_crColor = 0;
  Image* m_pImage = nullptr;  // shared with the resource manager
};
