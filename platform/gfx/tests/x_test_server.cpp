/*
 * Starts an Xvfb of its own, optionally inside a new IPC namespace, or falls back to the display
 * named in $DISPLAY, and keeps an Xlib connection to it so tests can paint rectangles on the root
 * window. StartPrivate spawns the server with a pipe at its fd 3 for -displayfd, reads the number
 * the server reports there, and then opens that display with retries. Start tries StartPrivate
 * first and UseShared second, and joins both reasons when both fail. Fill needs m_display to be
 * open. Stop closes that connection and then terminates and reaps any child recorded in m_pid, and
 * the destructor calls Stop.
 */
#include "platform/gfx/tests/x_test_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Handed to posix_spawnp so that Xvfb inherits the test's environment.
extern char** environ;

namespace platform_test {

namespace {

// m_display is stored as void*; this cast gives back the Xlib type.
Display* AsDisplay(void* p) { return static_cast<Display*>(p); }

// Reads the display number Xvfb writes to -displayfd once it accepts connections.
bool ReadDisplayNumber(int fd, int* number, int timeout_ms) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Each poll waits only for the time left before the deadline, clamped at zero; a poll that times
  // out or fails just goes round again until the deadline passes.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (poll(&p, 1, left > 0 ? left : 0) <= 0) continue;
    char buf[32];
    const ssize_t n = read(fd, buf, sizeof buf);
    // End of file means the write end closed without a number, for example because Xvfb exited
    // early.
    if (n <= 0) return false;
    text.append(buf, static_cast<size_t>(n));
    // Reads may arrive in pieces, so text builds up until a newline; atoi then takes the leading
    // digits, so "5\n" gives 5.
    if (text.find('\n') != std::string::npos) {
      *number = std::atoi(text.c_str());
      return true;
    }
  }
  return false;
}

bool OpenWithRetry(const std::string& name, Display** out) {
  // Up to 100 tries 50 ms apart, about five seconds in all.
  for (int i = 0; i < 100; ++i) {
    if (Display* d = XOpenDisplay(name.c_str())) {
      *out = d;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

XTestServer::~XTestServer() { Stop(); }

bool XTestServer::StartPrivate(const XServerOptions& options, std::string* why) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child; only the dup2 copy at fd 3 survives exec, because
  // dup2 clears that flag on the new descriptor.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return false;
  }
  // For example, 640 by 480 gives "640x480x24".
  const std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  std::vector<std::string> args;
  if (options.own_ipc_namespace) {
    // With --ipc the server gets its own IPC namespace, so it cannot attach the test's
    // shared-memory segments.
    args = {"unshare", "--map-root-user", "--ipc", "--", "Xvfb"};
  } else {
    args = {"Xvfb"};
  }
  // With a negative number no display is named, so Xvfb picks one and reports it through
  // -displayfd.
  if (options.display_number >= 0) args.push_back(":" + std::to_string(options.display_number));
  // The server writes its display number to fd 3 of its own (the pipe's write end).
  args.insert(args.end(), {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
  if (!options.shared_memory) args.insert(args.end(), {"-extension", "MIT-SHM"});
  std::vector<char*> argv;
  // argv points into the strings in args, so args must stay unchanged until posix_spawnp returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  // If /dev/null cannot be opened, the server simply inherits our stdout and stderr.
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) {
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
  }
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (devnull >= 0) close(devnull);
  // With our write end closed, a server that dies without writing makes the read see end of file
  // instead of waiting out the timeout.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    *why = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return false;
  }
  // Recorded before the wait, so that Stop on a failure path kills and reaps the child.
  m_pid = pid;
  int number = -1;
  const bool got = ReadDisplayNumber(fds[0], &number, 10000);
  close(fds[0]);
  if (!got) {
    Stop();
    *why = "Xvfb did not report a display";
    return false;
  }
  m_number = number;
  m_name = ":" + std::to_string(number);
  Display* display = nullptr;
  if (!OpenWithRetry(m_name, &display)) {
    Stop();
    *why = "cannot open the private display " + m_name;
    return false;
  }
  m_display = display;
  // The size comes from the server itself, not from the options, the same way UseShared gets it.
  m_width = DisplayWidth(display, DefaultScreen(display));
  m_height = DisplayHeight(display, DefaultScreen(display));
  return true;
}

bool XTestServer::UseShared(std::string* why) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *why = "no X display (DISPLAY is not set)";
    return false;
  }
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    *why = std::string("cannot open DISPLAY ") + name;
    return false;
  }
  // No pid is recorded here, so Stop only closes the connection and leaves the shared server
  // running.
  m_name = name;
  m_display = display;
  m_width = DisplayWidth(display, DefaultScreen(display));
  m_height = DisplayHeight(display, DefaultScreen(display));
  return true;
}

bool XTestServer::Start(const XServerOptions& options, std::string* why) {
  std::string private_why;
  if (StartPrivate(options, &private_why)) return true;
  if (UseShared(why)) return true;
  *why = private_why + "; " + *why;
  return false;
}

void XTestServer::CloseDisplay() {
  if (m_display != nullptr) XCloseDisplay(AsDisplay(m_display));
  m_display = nullptr;
}

// The connection is closed before the server is signalled; waitpid then blocks until the child has
// exited and reaps it.
void XTestServer::Stop() {
  CloseDisplay();
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
}

bool XTestServer::Fill(int x, int y, int width, int height, uint8_t red, uint8_t green, uint8_t blue) {
  Display* d = AsDisplay(m_display);
  if (d == nullptr) return false;
  const int screen = DefaultScreen(d);
  XColor colour{};
  // Multiplying by 257 widens 8 bits to 16: 255 becomes 65535 and 0x12 becomes 0x1212.
  colour.red = static_cast<unsigned short>(red * 257);
  colour.green = static_cast<unsigned short>(green * 257);
  colour.blue = static_cast<unsigned short>(blue * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  // XAllocColor sets colour.pixel to the colormap's entry for this colour; a return of 0 means no
  // entry could be had.
  if (XAllocColor(d, DefaultColormap(d, screen), &colour) == 0) return false;
  GC gc = XCreateGC(d, RootWindow(d, screen), 0, nullptr);
  XSetForeground(d, gc, colour.pixel);
  // IncludeInferiors lets the fill also cover any child windows of the root.
  XSetSubwindowMode(d, gc, IncludeInferiors);
  XFillRectangle(d, RootWindow(d, screen), gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(d, gc);
  // XSync waits until the server has handled the fill, so a capture made on another connection
  // right afterwards sees it.
  XSync(d, False);
  return true;
}

}  // namespace platform_test
