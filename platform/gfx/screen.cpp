#include "platform/gfx/screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

// What the error handlers found on one of our connections.
struct ErrorState {
  std::atomic<int> error_code{0};  // last X error code since it was cleared, 0 = none
  std::atomic<bool> lost{false};   // the connection broke; the display may only be closed
};

// Our connections, so that the process-wide handlers can tell our errors from other ones.
std::mutex g_ours_lock;
std::unordered_map<Display*, ErrorState*> g_ours;  // guarded by g_ours_lock

// The handlers that were installed before ours; errors of other connections go on to them.
std::atomic<XErrorHandler> g_previous_error{nullptr};
std::atomic<XIOErrorHandler> g_previous_io{nullptr};
std::mutex g_install_lock;

ErrorState* FindOurs(Display* display) {
  std::lock_guard<std::mutex> guard(g_ours_lock);
  auto it = g_ours.find(display);
  return it == g_ours.end() ? nullptr : it->second;
}

int OnXError(Display* display, XErrorEvent* event) {
  if (ErrorState* state = FindOurs(display)) {
    state->error_code = event->error_code == 0 ? -1 : event->error_code;
    return 0;
  }
  XErrorHandler previous = g_previous_error.load();
  return previous != nullptr ? previous(display, event) : 0;
}

int OnXIOError(Display* display) {
  if (ErrorState* state = FindOurs(display)) {
    state->lost = true;
    return 0;
  }
  XIOErrorHandler previous = g_previous_io.load();
  return previous != nullptr ? previous(display) : 0;
}

// Called after the I/O error handler for our connections. Returning (instead of the default's
// exit) leaves the display marked broken; Xlib then fails every further request on it.
void OnXIOErrorExit(Display*, void* user_data) { static_cast<ErrorState*>(user_data)->lost = true; }

// The error handlers are process-wide. A toolkit that opens its display later installs its own
// (which would end the process on our errors), so ours is put back in front before every use;
// whatever it replaced becomes the next handler in the chain.
void InstallHandlers() {
  std::lock_guard<std::mutex> guard(g_install_lock);
  XErrorHandler replaced = XSetErrorHandler(OnXError);
  if (replaced != OnXError) g_previous_error = replaced;
  XIOErrorHandler replaced_io = XSetIOErrorHandler(OnXIOError);
  if (replaced_io != OnXIOError) g_previous_io = replaced_io;
}

uint64_t SteadyMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// A write to a server that has gone away raises SIGPIPE, which would end the process. The
// signal is held back on this thread while we talk to the server, and a pending one consumed.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    m_was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_set, &m_old);
  }
  ~SigpipeGuard() {
    if (!m_was_pending) {
      sigset_t pipe_set;
      sigemptyset(&pipe_set);
      sigaddset(&pipe_set, SIGPIPE);
      const timespec zero{0, 0};
      while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t m_old;
  bool m_was_pending = false;
};

// Position and width of a channel mask, to turn a pixel value into 8 bits.
struct Channel {
  int shift = 0;
  int bits = 0;
  explicit Channel(unsigned long mask) {
    if (mask == 0) return;
    while ((mask & 1) == 0) {
      mask >>= 1;
      ++shift;
    }
    while ((mask & 1) != 0) {
      mask >>= 1;
      ++bits;
    }
  }
  uint8_t Value(unsigned long pixel) const {
    if (bits == 0) return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
    return static_cast<uint8_t>((v * 255) / ((1ul << bits) - 1));
  }
};

// Converts row `y` of `image` (`count` pixels from column 0) to blue, green, red bytes.
void ConvertRow(XImage* image, int y, int count, uint8_t* out) {
  const bool plain_32 = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                        image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
  if (plain_32) {
    const uint8_t* in = reinterpret_cast<const uint8_t*>(image->data) + static_cast<size_t>(y) * image->bytes_per_line;
    for (int x = 0; x < count; ++x) {
      out[3 * x] = in[4 * x];
      out[3 * x + 1] = in[4 * x + 1];
      out[3 * x + 2] = in[4 * x + 2];
    }
    return;
  }
  const Channel red(image->red_mask), green(image->green_mask), blue(image->blue_mask);
  for (int x = 0; x < count; ++x) {
    const unsigned long pixel = XGetPixel(image, x, y);
    out[3 * x] = blue.Value(pixel);
    out[3 * x + 1] = green.Value(pixel);
    out[3 * x + 2] = red.Value(pixel);
  }
}

}  // namespace

struct ScreenCapture::Connection {
  Display* display = nullptr;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  ErrorState errors;

  // Shared-memory image, reused while the visible part keeps its size.
  bool shm_usable = false;
  XShmSegmentInfo shm_info{};
  XImage* shm_image = nullptr;

  ~Connection() {
    if (display == nullptr) return;
    DropSharedImage();
    {
      std::lock_guard<std::mutex> guard(g_ours_lock);
      g_ours.erase(display);
    }
    // Closing after a lost connection only frees memory; it sends nothing.
    XCloseDisplay(display);
  }

  void DropSharedImage() {
    if (shm_image == nullptr) return;
    if (!errors.lost) {
      XShmDetach(display, &shm_info);
      XSync(display, False);
    }
    shm_image->data = nullptr;  // the segment is not the image's own memory
    XDestroyImage(shm_image);
    shm_image = nullptr;
    shmdt(shm_info.shmaddr);
    shm_info = XShmSegmentInfo{};
  }

  // A shared image of width x height attached to the server, or null when the server cannot
  // use our segment (another machine, another IPC namespace): the attach then fails with an X
  // error, and reads go through ordinary image requests from then on.
  XImage* SharedImage(int width, int height) {
    if (shm_image != nullptr && shm_image->width == width && shm_image->height == height) return shm_image;
    DropSharedImage();
    XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_info,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image == nullptr) {
      shm_usable = false;
      return nullptr;
    }
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
    shm_info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_info.shmid < 0) {
      XDestroyImage(image);
      shm_usable = false;
      return nullptr;
    }
    shm_info.shmaddr = static_cast<char*>(shmat(shm_info.shmid, nullptr, 0));
    if (shm_info.shmaddr == reinterpret_cast<char*>(-1)) {
      shmctl(shm_info.shmid, IPC_RMID, nullptr);
      XDestroyImage(image);
      shm_info = XShmSegmentInfo{};
      shm_usable = false;
      return nullptr;
    }
    image->data = shm_info.shmaddr;
    shm_info.readOnly = False;
    errors.error_code = 0;
    const bool attached = XShmAttach(display, &shm_info) != 0;
    XSync(display, False);
    // Once both sides are attached the segment goes away with the last detach, even if this
    // process dies.
    shmctl(shm_info.shmid, IPC_RMID, nullptr);
    if (!attached || errors.error_code != 0 || errors.lost) {
      errors.error_code = 0;
      image->data = nullptr;
      XDestroyImage(image);
      shmdt(shm_info.shmaddr);
      shm_info = XShmSegmentInfo{};
      shm_usable = false;
      return nullptr;
    }
    shm_image = image;
    return shm_image;
  }
};

ScreenCapture::ScreenCapture(std::string display_name) : m_display_name(std::move(display_name)) {}

ScreenCapture::~ScreenCapture() {
  SigpipeGuard guard;
  m_connection.reset();
}

bool ScreenCapture::UsedSharedMemory() const { return m_used_shm; }

void ScreenCapture::Disconnect() {
  if (m_connection && m_connection->errors.lost) m_next_connect_ms = SteadyMs() + 1000;
  m_connection.reset();
}

bool ScreenCapture::Connect() {
  if (m_connection && !m_connection->errors.lost) return true;
  Disconnect();
  const uint64_t now = SteadyMs();
  if (now < m_next_connect_ms) return false;
  InstallHandlers();
  Display* display = XOpenDisplay(m_display_name.empty() ? nullptr : m_display_name.c_str());
  if (display == nullptr) {
    m_next_connect_ms = now + 1000;
    return false;
  }
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  {
    std::lock_guard<std::mutex> guard(g_ours_lock);
    g_ours[display] = &connection->errors;
  }
  XSetIOErrorExitHandler(display, OnXIOErrorExit, &connection->errors);
  const int screen = DefaultScreen(display);
  connection->root = RootWindow(display, screen);
  connection->visual = DefaultVisual(display, screen);
  connection->depth = DefaultDepth(display, screen);
  connection->shm_usable = XShmQueryExtension(display) != 0;
  m_connection = std::move(connection);
  return true;
}

bool ScreenCapture::GetScreenSize(int* width, int* height) {
  if (width == nullptr || height == nullptr) return false;
  SigpipeGuard guard;
  if (!Connect()) return false;
  InstallHandlers();
  Connection& c = *m_connection;
  Window root_return = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  c.errors.error_code = 0;
  const Status ok = XGetGeometry(c.display, c.root, &root_return, &x, &y, &w, &h, &border, &depth);
  if (c.errors.lost) {
    Disconnect();
    return false;
  }
  if (ok == 0 || c.errors.error_code != 0) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

bool ScreenCapture::Capture(const RECT& rect, uint8_t* bits, size_t stride, RowOrder order) {
  const int64_t width = int64_t{rect.right} - rect.left;
  const int64_t height = int64_t{rect.bottom} - rect.top;
  if (bits == nullptr || width <= 0 || height <= 0 || stride < static_cast<uint64_t>(width) * 3) return false;
  int screen_width = 0, screen_height = 0;
  // The size is asked for on every frame: the screen may have been resized since.
  if (!GetScreenSize(&screen_width, &screen_height)) return false;

  SigpipeGuard guard;
  Connection& c = *m_connection;
  const int64_t left = std::max<int64_t>(rect.left, 0), top = std::max<int64_t>(rect.top, 0);
  const int64_t right = std::min<int64_t>(rect.right, screen_width);
  const int64_t bottom = std::min<int64_t>(rect.bottom, screen_height);
  XImage* image = nullptr;
  bool own_image = false;
  if (left < right && top < bottom) {
    const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
    c.errors.error_code = 0;
    if (c.shm_usable) {
      XImage* shared = c.SharedImage(w, h);
      if (shared != nullptr && XShmGetImage(c.display, c.root, shared, static_cast<int>(left), static_cast<int>(top),
                                            AllPlanes) != 0) {
        image = shared;
      }
    }
    if (image == nullptr && !c.errors.lost && c.errors.error_code == 0 && !c.shm_usable) {
      image = XGetImage(c.display, c.root, static_cast<int>(left), static_cast<int>(top), static_cast<unsigned>(w),
                        static_cast<unsigned>(h), AllPlanes, ZPixmap);
      own_image = image != nullptr;
    }
    if (image == nullptr || c.errors.error_code != 0 || c.errors.lost) {
      // A failed request (the screen shrank between the size query and the read, say) costs
      // this frame only; a lost connection is opened again later.
      if (own_image) XDestroyImage(image);
      c.errors.error_code = 0;
      if (c.errors.lost) Disconnect();
      return false;
    }
  }

  for (int64_t r = 0; r < height; ++r) {
    const int64_t memory_row = order == RowOrder::TopDown ? r : height - 1 - r;
    uint8_t* out = bits + static_cast<size_t>(memory_row) * stride;
    const int64_t y = rect.top + r;
    if (image == nullptr || y < top || y >= bottom) {
      std::memset(out, 0, static_cast<size_t>(width) * 3);
      continue;
    }
    const size_t before = static_cast<size_t>(left - rect.left) * 3;
    const size_t inside = static_cast<size_t>(right - left) * 3;
    std::memset(out, 0, before);
    ConvertRow(image, static_cast<int>(y - top), static_cast<int>(right - left), out + before);
    std::memset(out + before + inside, 0, static_cast<size_t>(width) * 3 - before - inside);
  }
  m_used_shm = image != nullptr && !own_image;
  if (own_image) XDestroyImage(image);
  return true;
}

}  // namespace platform
