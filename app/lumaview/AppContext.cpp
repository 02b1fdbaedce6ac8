/*
 * Keeps the AppContext list of skinned windows, with at most one entry per window, and writes
 * trace lines to stderr only when dxUiTreeFile() names a file.
 */
#include "app/lumaview/AppContext.h"

#include <algorithm>
#include <cstdio>

#include "app/toolkit/dxUiTree.h"

namespace lumaview {

void AppContext::AddSkinnedWindow(dxWindowImpl* window, std::string layout, std::function<void()> after_reload) {
  // Removing first makes a second registration replace the old layout and callback instead of
  // adding a duplicate.
  RemoveSkinnedWindow(window);
  windows.push_back({window, std::move(layout), std::move(after_reload)});
}

void AppContext::RemoveSkinnedWindow(dxWindowImpl* window) {
  windows.erase(std::remove_if(windows.begin(), windows.end(), [&](const SkinnedWindow& w) { return w.window == window; }),
                windows.end());
}

void TraceLine(const std::string& line) {
  if (dxUiTreeFile().empty()) return;
  std::fprintf(stderr, "lumaview: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace lumaview
