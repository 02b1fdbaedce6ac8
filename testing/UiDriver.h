// A driver for the suite's windows as a person uses them: it reads the element trees the
// windows write (SUITE_UI_TREE, one JSON object per line), finds a control by window title and
// id, and clicks, types into and reads it through real X input (xdotool). Windows of the test's
// own process need their messages pumped while the driver waits: pass a `wait` that does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct UiRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int CenterX() const { return (left + right) / 2; }
  int CenterY() const { return (top + bottom) / 2; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct UiElement {
  int id = 0;
  std::string cls;
  int depth = 0;
  std::optional<std::string> text;
  UiRect rect;
  bool visible = false;
  bool enabled = false;
  bool focused = false;
  std::optional<bool> checked;
  std::optional<int> selected;
  std::optional<int> value;
  std::optional<int> count;
};

struct UiWindow {
  uint64_t seq = 0;
  int pid = 0;
  std::string reason;
  unsigned long xid = 0;
  std::string cls;
  std::string title;
  UiRect rect;
  bool visible = false;
  std::vector<UiElement> elements;

  // The first element with the id (ids are unique per window in practice).
  const UiElement* Find(int id) const;
  // The first element of the class showing the text.
  const UiElement* FindText(const std::string& cls, const std::string& text) const;
};

// Parses one line of a tree file; nullopt (with `error`) for anything that is not one.
std::optional<UiWindow> ParseUiTreeLine(const std::string& line, std::string* error = nullptr);

class UiDriver {
 public:
  using Wait = std::function<void(int ms)>;
  // `file` is what SUITE_UI_TREE names; `wait` lets time pass (default: sleep).
  explicit UiDriver(std::string file, Wait wait = {});

  // The newest description of the window with this title, as the file holds it now.
  std::optional<UiWindow> Latest(const std::string& title) const;
  // Waits (up to `timeout_ms`) for a description of the window newer than `after_seq` that
  // satisfies `ready`; the newest such one.
  std::optional<UiWindow> WaitFor(const std::string& title, const std::function<bool(const UiWindow&)>& ready,
                                  int timeout_ms = 5000, uint64_t after_seq = 0) const;
  // Waits until the window shows a visible, enabled control of the id; the control.
  std::optional<UiElement> WaitForControl(const std::string& title, int id, int timeout_ms = 5000) const;

  // Real input at the control's centre (after waiting for it as above).
  bool Click(const std::string& title, int id, int button = 1) const;
  bool DoubleClick(const std::string& title, int id) const;
  bool RightClick(const std::string& title, int id) const { return Click(title, id, 3); }
  // Gives the window the X keyboard focus, as clicking its title would with a window manager.
  bool Focus(const std::string& title) const;
  // Types UTF-8 text into whatever has the keyboard (click an edit first).
  bool Type(const std::string& text) const;
  // Presses keys by their X names ("Tab", "shift+Tab", "Return", "Escape", "Down").
  bool Key(const std::string& keys) const;
  // The control as the window last described it.
  std::optional<UiElement> Read(const std::string& title, int id) const;

 private:
  std::vector<UiWindow> ReadAll() const;
  std::string m_file;
  Wait m_wait;
};

}  // namespace testing_support
