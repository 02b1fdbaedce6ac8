// Typed lookup and binding of a window's controls by id, and the event a control reports
// unless the binding names another.
#pragma once

#include <string>
#include <type_traits>

#include "app/toolkit/dxButton.h"
#include "app/toolkit/dxComboBox.h"
#include "app/toolkit/dxEdit.h"
#include "app/toolkit/dxEvents.h"
#include "app/toolkit/dxList.h"
#include "app/toolkit/dxScrollBar.h"
#include "app/toolkit/dxTabControl.h"

// What a control reports when a binding names no event: buttons their click, choosers their
// selection, sliders their value, lists the activation of an item, edits the end of editing.
template <class T>
constexpr dxEvent dxDefaultEvent() {
  if constexpr (std::is_base_of_v<dxButton, T>) return dxEvent::Clicked;
  else if constexpr (std::is_base_of_v<dxComboBox, T> || std::is_base_of_v<dxTabControl, T> ||
                     std::is_base_of_v<dxListCtrl, T>)
    return dxEvent::SelectionChanged;
  else if constexpr (std::is_base_of_v<dxSlider, T>) return dxEvent::ValueChanged;
  else if constexpr (std::is_base_of_v<dxListBox, T>) return dxEvent::ItemActivated;
  else if constexpr (std::is_base_of_v<dxEdit, T>) return dxEvent::TextCommitted;
  else return dxEvent::Clicked;
}

// Where the toolkit reports what a program asked of a layout that the layout does not have.
// The default writes to the debugger output; a program routes it into its log.
using dxLogSink = void (*)(const std::string& line);
void dxSetLogSink(dxLogSink sink);
void dxLog(const std::string& line);

// ---- dxWindowImpl's typed lookup and binding (declared with the window) ----

template <class T>
T* dxWindowImpl::Find(int id) {
  dxElement* e = FindControl(id);
  T* typed = dynamic_cast<T*>(e);
  if (!typed) ReportMissing(id, e != nullptr);
  return typed;
}

template <class T, class F>
T* dxWindowImpl::Bind(int id, dxEvent event, F&& handler) {
  static_assert(std::is_base_of_v<dxControl, T>, "only controls raise events");
  static_assert(std::is_invocable_v<F&, T&>, "a handler takes the control it is bound to");
  T* control = Find<T>(id);
  if (!control)
    return nullptr;
  control->Subscribe(dxEventId(event), [h = std::forward<F>(handler)](dxControl* sender) mutable {
    h(*static_cast<T*>(sender));
  });
  return control;
}

template <class T, class F>
T* dxWindowImpl::Bind(int id, F&& handler) {
  return Bind<T>(id, dxDefaultEvent<T>(), std::forward<F>(handler));
}
