/*
 * Builds a one-line JSON description of a toolkit window and appends it to the file named by
 * SUITE_UI_TREE. dxDescribeWindow writes the window's own fields, then hands each root child to
 * Walk, which emits one object per element and recurses through ForEachChild, so elements come
 * depth first with depth counted from 1. Visibility is carried down the walk: an element counts as
 * shown only if the window, every ancestor and the element itself are visible and each parent
 * reports ShowsChild for it. dxWriteUiTree reads the variable again on each call, builds the line
 * and appends it with its newline.
 */
#include "app/toolkit/dxUiTree.h"

#include <cxxabi.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "app/toolkit/dxWindow.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/ui/web_view.h"

using namespace platform;

namespace {

void AppendString(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void AppendRect(std::string& out, const RECT& r) {
  out += '[' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' + std::to_string(r.right) + ',' +
         std::to_string(r.bottom) + ']';
}

// The name is demangled through the C++ ABI; when demangling fails the mangled name is returned,
// and the buffer the demangler allocates is released by free through the unique_ptr.
std::string ClassName(const dxElement& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? plain.get() : mangled;
}

struct Walk {
  std::string& out;
  POINT origin;  // the client area's top-left on screen
  const dxElement* focus;
  bool first = true;

  // first puts a comma before every object but the first. The shown flag only narrows from level
  // to level, so a hidden parent makes its whole subtree report false.
  void Element(dxElement* e, int depth, bool shown) {
    shown = shown && e->IsVisible();
    if (!first) out += ',';
    first = false;
    out += "{\"id\":" + std::to_string(e->m_nId) + ",\"class\":";
    AppendString(out, ClassName(*e));
    out += ",\"depth\":" + std::to_string(depth);
    dxDescription d;
    e->Describe(d);
    if (d.text) {
      out += ",\"text\":";
      AppendString(out, *d.text);
    }
    // m_rc is in client coordinates; adding the client area's screen origin turns it into screen
    // pixels.
    RECT r = e->m_rc;
    OffsetRect(&r, origin.x, origin.y);
    out += ",\"rect\":";
    AppendRect(out, r);
    out += std::string(",\"visible\":") + (shown ? "true" : "false");
    out += std::string(",\"enabled\":") + (e->HasState(DXS_DISABLED) ? "false" : "true");
    out += std::string(",\"focused\":") + (e == focus ? "true" : "false");
    if (d.checked) out += std::string(",\"checked\":") + (*d.checked ? "true" : "false");
    if (d.selected) out += ",\"selected\":" + std::to_string(*d.selected);
    if (d.value) out += ",\"value\":" + std::to_string(*d.value);
    if (d.count) out += ",\"count\":" + std::to_string(*d.count);
    out += '}';
    e->ForEachChild([&](dxElement* child) { Element(child, depth + 1, shown && e->ShowsChild(child)); });
  }
};

}  // namespace

bool dxUiTreeEnabled() {
  const char* v = std::getenv("SUITE_UI_TREE");
  return v && *v;
}

const std::string& dxUiTreeFile() {
  // Read each time: a test sets it after the process started, and a program may turn it off.
  thread_local std::string file;
  const char* v = std::getenv("SUITE_UI_TREE");
  file = v ? v : "";
  return file;
}

std::string dxDescribeWindow(dxWindowImplBase& w, const char* reason) {
  // Shared by every window of the process, so seq orders all the lines it writes.
  static std::atomic<unsigned long> seq{0};
  std::string out;
  out.reserve(4096);
  out += "{\"seq\":" + std::to_string(++seq) + ",\"pid\":" + std::to_string(GetCurrentProcessId()) + ",\"reason\":";
  AppendString(out, reason ? reason : "");
  char title[256] = "", class_name[128] = "";
  RECT window_rect{0, 0, 0, 0};
  POINT origin{0, 0};
  bool visible = false;
  // Without a window handle the title and class stay empty, the rectangle zero and visible false,
  // which makes every element report not visible.
  if (w.m_hWnd) {
    GetWindowText(w.m_hWnd, title, sizeof title);
    GetClassName(w.m_hWnd, class_name, sizeof class_name);
    GetWindowRect(w.m_hWnd, &window_rect);
    ClientToScreen(w.m_hWnd, &origin);
    visible = IsWindowVisible(w.m_hWnd) && !IsIconic(w.m_hWnd);
  }
  out += ",\"window\":{\"xid\":" + std::to_string(w.m_hWnd ? XWindowOf(w.m_hWnd) : 0) + ",\"class\":";
  AppendString(out, class_name);
  out += ",\"title\":";
  AppendString(out, title);
  out += ",\"rect\":";
  AppendRect(out, window_rect);
  out += std::string(",\"visible\":") + (visible ? "true" : "false") + "},\"elements\":[";
  Walk walk{out, origin, w.FocusedElement()};
  w.ForEachChild([&](dxElement* child) { walk.Element(child, 1, visible); });
  out += "]}";
  return out;
}

bool dxWriteUiTree(dxWindowImplBase& window, const char* reason) {
  const std::string& file = dxUiTreeFile();
  if (file.empty()) return false;
  std::string line = dxDescribeWindow(window, reason);
  line += '\n';
  return AppendFileBytes(file, line);
}
