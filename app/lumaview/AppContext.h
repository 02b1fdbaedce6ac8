// What the desktop program's windows share for the program's whole life: the settings, the
// engine, the data store, the restart flag and the windows open right now (so a skin switch can
// lay every one of them out again). One instance, made by the entry routine. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/lumaview/AppSettings.h"
#include "app/lumaview/DataStore.h"

class ICore;
class dxWindowImpl;

namespace lumaview {

// A window that follows the skin: its layout and what it does after the layout was applied
// again (captions and states the program set that the layout does not know).
struct SkinnedWindow {
  dxWindowImpl* window = nullptr;
  std::string layout;
  std::function<void()> after_reload;
};

struct AppContext {
  AppSettings settings;
  ICore* core = nullptr;  // null when the engine library or its factory is missing
  CDataStore store;
  bool restart = false;   // set by the settings dialog's OK for a new output size
  std::string programPath;
  std::vector<SkinnedWindow> windows;
  std::function<void(const std::string&)> splash;  // shows a start-up text; empty once started

  void AddSkinnedWindow(dxWindowImpl* window, std::string layout, std::function<void()> after_reload = {});
  void RemoveSkinnedWindow(dxWindowImpl* window);
};

// Writes a line on stderr when the program runs with SUITE_UI_TREE set (a test or a person
// reporting what they see); silent otherwise.
void TraceLine(const std::string& line);

}  // namespace lumaview
