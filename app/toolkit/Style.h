// The drawing interface of skin styles. The skin's resource manager creates concrete styles
// from its style documents; the element tree only asks a style to draw.
#pragma once

#include <cstddef>

#include "app/toolkit/IRescObject.h"
#include "platform/gfx/gdi.h"

class dxElement;

// Virtual operations in their fixed order: destructor, Reload, a slot without behaviour, Load,
// DrawRect, DrawElement, Clear. A style without images draws nothing.
class Style : public IRescObject {
 public:
  ~Style() override = default;
  // Re-reads the style from a new document (data, size); false when it cannot.
  bool Reload(const void* data, size_t size) override {
    (void)data;
    (void)size;
    return false;
  }
  virtual void Reserved() {}
  // Reads the document's configuration element (owned by the skin's parser).
  virtual bool Load(const void* config) {
    (void)config;
    return false;
  }
  // Draws the style's picture for `state` (element state flags) into `rect`.
  virtual void DrawRect(platform::HDC hdc, const platform::RECT& rect, unsigned state) {
    (void)hdc;
    (void)rect;
    (void)state;
  }
  // Draws an element in its rectangle and state.
  virtual void DrawElement(platform::HDC hdc, dxElement* element) {
    (void)hdc;
    (void)element;
  }
  virtual void Clear() {}
};
