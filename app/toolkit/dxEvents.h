// Named events. The numbers are the event ids the controls have always raised, so handlers
// registered by number (SetHandler) and by name meet in the same table.
#pragma once

enum class dxEvent : int {
  Clicked = 0,           // buttons: released over the button after being pressed on it
  ItemActivated = 1,     // lists: an item was double-clicked
  TextChanged = 5,       // edit: the text changed while editing
  SelectionChanged = 6,  // combo box, grid list, tab control: another item or tab is selected
  ValueChanged = 7,      // slider: the user moved the position
  ValueCommitted = 8,    // slider: the user let go of the thumb
  FocusLost = 9,         // edit: editing ended
  GlyphClicked = 10,     // close-glyph button: the glyph was clicked
  TextCommitted = 12,    // edit: Enter while editing
  ContextMenu = 13,      // any control: the right button was released over it
};

constexpr int dxEventId(dxEvent e) { return static_cast<int>(e); }
