// The updater's window: a borderless, layered, topmost pop-up of kWindowWidth x kWindowHeight
// centred on the screen, drawn from the pictures in Resource/Patchling/<number>.png. It shows
// the status, file and changes labels, the progress bar and the image buttons: close (1) and
// minimise (2) at the top right, and the action button whose face is start (4), close while
// updating (3) or close once done (5).
//
// Threads: the window belongs to the thread that created it and runs Run(). The Show* calls
// may come from any thread: they store what to show and post a repaint to the window. The Ask*
// calls come from the window's own thread (the updater's Start and ConfirmClose) and open a
// Yes/No message box owned by the window.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/ui.h"
#include "tools/patchling/PatchlingView.h"

class Image;

namespace patchling {

class CPatchling;

// The window's button message: lParam is the button's number.
inline constexpr platform::UINT kButtonMessage = 0x500;
inline constexpr char kPictureFolder[] = "Resource/Patchling/";

class PatchlingWindow : public IPatchlingView {
 public:
  // `pictures`: the folder of the <number>.png pictures (with its trailing "/").
  explicit PatchlingWindow(std::string pictures);
  ~PatchlingWindow() override;
  PatchlingWindow(const PatchlingWindow&) = delete;
  PatchlingWindow& operator=(const PatchlingWindow&) = delete;

  // Makes the window (hidden); false when it cannot be made (no display).
  bool Create();
  // Shows the window and runs the message loop until the window is closed. The updater's
  // buttons act on `updater`.
  void Run(CPatchling& updater);
  platform::HWND Hwnd() const { return m_hwnd; }

  void ShowStatus(const std::string& text) override;
  void ShowFile(const std::string& name) override;
  void ShowChanges(const std::string& text) override;
  void ShowProgress(std::optional<int> percent) override;
  void ShowActionButton(ActionButton button) override;
  bool AskToClosePrograms(const std::string& question) override;
  bool AskToCancel(const std::string& question) override;
  void RequestClose() override;

  // Where the buttons lie in the window (for the layout and for tests that click them).
  static platform::RECT ButtonRect(int button);

 private:
  enum Face { Normal, Hover, Pressed, Disabled };
  struct Shown {
    std::string status, file, changes;
    std::optional<int> progress = 0;
    ActionButton action = ActionButton::Start;
  };

  static platform::LRESULT Proc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                                         platform::LPARAM lparam);
  platform::LRESULT Handle(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam);
  void Changed();
  void Paint();
  void DrawButton(platform::HDC dc, int button, int face_button) const;
  int ButtonAt(int x, int y) const;
  int ActionNumber() const;
  void OnButton(int button);
  bool Ask(const std::string& question);
  const Image* Picture(int number) const;

  const std::string m_pictures;
  std::array<std::unique_ptr<Image>, 151> m_images;
  platform::HWND m_hwnd = nullptr;
  platform::HFONT m_font = nullptr;
  platform::HFONT m_caption_font = nullptr;
  CPatchling* m_updater = nullptr;
  int m_hover = 0;    // the button under the mouse, 0 for none
  int m_pressed = 0;  // the button the left button went down on
  bool m_dragging = false;
  platform::POINT m_drag_from{};

  mutable std::mutex m_lock;
  Shown m_shown;  // guarded by m_lock
  bool m_repaint_posted = false;  // guarded by m_lock
};

}  // namespace patchling
