/*
 * Makes windows reachable from other processes of the same user over Unix datagram sockets.
 * PublishWindow binds one socket per window in the shared window folder, then writes a matching
 * .info file describing it; FindPublishedWindow scans that folder, parses and checks the files,
 * removes those of dead processes, and returns a Remote table entry for the best match. RemotePost
 * sends a one-way Wire datagram from a shared unbound socket, while RemoteSend sends from a socket
 * of its own and waits for a reply that echoes its sequence number. A single detached reader
 * thread, started once by EnsureStartedLocked, waits on epoll over all published sockets, drains
 * datagrams under GetState().lock, and then checks and delivers them outside it. The published map
 * shares GetState().lock with the window table.
 */
#include "platform/win/remote_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/time.h"
#include "platform/win/message.h"
#include "platform/win/win_internal.h"

namespace platform {
namespace win_detail {
namespace {

// One datagram, both directions. Both ends run on the same machine, so host byte order.
struct Wire {
  // The receiver refuses any datagram whose magic or version differs from kMagic and kVersion.
  uint32_t magic;
  uint16_t version;
  uint16_t kind;
  uint32_t message;
  uint32_t ok;  // replies: 1 when the procedure ran
  uint64_t wparam;
  int64_t lparam;  // replies: the result
  uint64_t seq;    // sends: echoed by the reply
};
// 4+2+2+4+4 bytes bring the three 8-byte fields to offset 16, so there is no padding: 16+8+8+8 =
// 40.
static_assert(sizeof(Wire) == 40, "the datagram layout is fixed");

constexpr uint32_t kMagic = 0x314D5753;  // "SWM1"
constexpr uint16_t kVersion = 1;
// A post is one-way; a send expects a reply datagram sent back to the sender's own address.
constexpr uint16_t kKindPost = 1;
constexpr uint16_t kKindSend = 2;
constexpr uint16_t kKindReply = 3;

// Posting waits at most this long for room in a receiver's socket buffer.
constexpr int kSendTimeoutMs = 2000;

// Owns the bound socket of one published window; both paths are unlinked on unpublish or at exit.
struct Published {
  HWND hwnd = nullptr;
  UniqueFd fd;
  std::string socket_path;
  std::string info_path;
};

struct Remote {
  // guarded by GetState().lock
  std::map<uint64_t, Published> published;
  // Starts at 1 and only grows, because a publish_key of 0 means "not published" and a key is
  // never reused, so a late epoll event for a removed window finds nothing.
  uint64_t next_key = 1;
  UniqueFd epoll_fd;
  UniqueFd post_fd;  // unbound socket for posts and replies
  // Atomic because the reader thread increments it while RemoteRefusedCount reads it without the
  // lock.
  std::atomic<uint64_t> refused{0};
  std::once_flag started;
};

Remote& R() {
  // Leaking it lets the detached reader thread and the atexit handler still use it while the
  // process exits.
  static Remote* r = new Remote;  // never destroyed, like the rest of the state
  return *r;
}

// Percent-encodes '%', '\n' and '\r' in uppercase hex so a value stays on one info line, e.g.
// "a\nb" becomes "a%0Ab".
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\n' || c == '\r')
      out += Format("%%%02X", static_cast<unsigned char>(c));
    else
      out += c;
  }
  return out;
}

// Accepts either hex case; a truncated or non-hex escape returns false, which makes ParseInfo
// reject the whole file.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // For "%4", i is 0 and i + 2 is 2, which equals the size, so it fails; "%41" (size 3) passes.
    if (i + 2 >= s.size()) return false;  // a '%' needs two hex digits
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%0A" gives 0*16 + 10 = 10, a line break.
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Start time of a process in clock ticks since boot (field 22 of /proc/<pid>/stat); 0 when the
// process does not exist. Together with the pid it names one process even after pid reuse.
uint64_t ProcessStartTime(uint32_t pid) {
  std::string stat;
  if (!ReadFileBytes(Format("/proc/%u/stat", pid), stat)) return 0;
  // The command name may itself contain spaces or ')', so only the last ')' reliably ends it.
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return 0;
  // Fields after the command name start with field 3 (state).
  size_t pos = close_paren + 2;
  // Skipping 19 spaces moves pos from field 3 to the start of field 22.
  for (int field = 3; field < 22; ++field) {
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return 0;
    ++pos;
  }
  // strtoull stops at the following space; text that is not a number yields 0.
  return strtoull(stat.c_str() + pos, nullptr, 10);
}

bool SameProcessRuns(uint32_t pid, uint64_t start_time) {
  if (pid == 0) return false;
  // Signal 0 only probes; ESRCH means no such process, while EPERM still counts as running and
  // falls through to the start-time check.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
  return ProcessStartTime(pid) == start_time;
}

struct Info {
  uint32_t pid = 0;
  uint32_t tid = 0;
  uint64_t start = 0;
  uint64_t created_ns = 0;
  std::string class_name;
  std::string window_name;
};

// The fields come out in a fixed order, but ParseInfo accepts them in any order.
std::string FormatInfo(const Info& i) {
  return Format("v1\npid=%u\ntid=%u\nstart=%llu\ncreated=%llu\n", i.pid, i.tid,
                static_cast<unsigned long long>(i.start), static_cast<unsigned long long>(i.created_ns)) +
         "class=" + Escape(i.class_name) + "\nname=" + Escape(i.window_name) + "\n";
}

bool ParseNumber(const std::string& s, uint64_t& out) {
  // 20 digits is the length of the largest uint64_t; a 20-digit value above it, such as
  // 18446744073709551616, makes strtoull set ERANGE, which the errno check turns into false.
  if (s.empty() || s.size() > 20) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  errno = 0;
  out = strtoull(s.c_str(), nullptr, 10);
  return errno == 0;
}

bool ParseInfo(const std::string& text, Info& out) {
  // The 4096-byte cap bounds what a foreign file can make this read; the text must start with
  // "v1\n".
  if (text.size() > 4096 || text.rfind("v1\n", 0) != 0) return false;
  // Each known key sets one bit; all six give 1+2+4+8+16+32 = 63. A repeated key overwrites its
  // earlier value; an unknown key or bad value rejects the file.
  int seen = 0;
  size_t pos = 3;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) return false;  // every line ends with a break
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    uint64_t n = 0;
    // A pid must be positive and fit a signed 32-bit pid.
    if (key == "pid" && ParseNumber(value, n) && n > 0 && n <= 0x7FFFFFFF) out.pid = static_cast<uint32_t>(n), seen |= 1;
    else if (key == "tid" && ParseNumber(value, n) && n <= 0xFFFFFFFF) out.tid = static_cast<uint32_t>(n), seen |= 2;
    else if (key == "start" && ParseNumber(value, n)) out.start = n, seen |= 4;
    else if (key == "created" && ParseNumber(value, n)) out.created_ns = n, seen |= 8;
    else if (key == "class" && Unescape(value, out.class_name)) seen |= 16;
    else if (key == "name" && Unescape(value, out.window_name)) seen |= 32;
    else return false;
  }
  return seen == 63;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr, socklen_t& len) {
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for a terminating NUL, which len counts.
  if (path.size() >= sizeof addr.sun_path) return false;
  memcpy(addr.sun_path, path.c_str(), path.size());
  len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

// A socket file we may talk to: a socket owned by this user.
bool TrustedSocketFile(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symlink, so a link to someone else's socket fails the S_ISSOCK test.
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == geteuid();
}

void Refuse(const char* why) {
  R().refused++;
  Log("refused a datagram: %s", why);
}

void EnsureStartedLocked();

// Runs for the life of the process on the detached thread; it stops only when epoll_wait fails
// with something other than EINTR.
void ReaderLoop() {
  Remote& r = R();
  for (;;) {
    epoll_event events[16];
    int n = epoll_wait(r.epoll_fd.Get(), events, 16, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      Log("epoll_wait failed: %s; no more messages from other processes", strerror(errno));
      return;
    }
    for (int e = 0; e < n; ++e) {
      struct Incoming {
        Wire wire;
        ssize_t size;
        bool trusted;
        sockaddr_un from;
        socklen_t from_len;
      };
      std::vector<Incoming> batch;
      HWND hwnd = nullptr;
      {
        // The lock is held only while draining; delivery happens after release, and the send path
        // takes the lock again below.
        std::lock_guard<std::mutex> lock(GetState().lock);
        auto it = r.published.find(events[e].data.u64);
        if (it == r.published.end()) continue;  // unpublished meanwhile
        hwnd = it->second.hwnd;
        // At most 64 datagrams per event; the socket is watched level-triggered, so anything left
        // wakes epoll_wait again.
        for (int k = 0; k < 64; ++k) {
          Incoming in{};
          alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
          // With MSG_TRUNC recvmsg reports the real datagram length, so the size check catches
          // both short and oversized datagrams.
          char buffer[sizeof(Wire) + 1];  // one byte more shows an oversized datagram
          iovec iov{buffer, sizeof buffer};
          msghdr mh{};
          mh.msg_name = &in.from;
          mh.msg_namelen = sizeof in.from;
          mh.msg_iov = &iov;
          mh.msg_iovlen = 1;
          mh.msg_control = control;
          mh.msg_controllen = sizeof control;
          ssize_t got = recvmsg(it->second.fd.Get(), &mh, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC);
          // Also the normal way out once the socket is empty (EAGAIN).
          if (got < 0) break;
          in.size = got;
          in.from_len = mh.msg_namelen;
          if (got == static_cast<ssize_t>(sizeof(Wire))) memcpy(&in.wire, buffer, sizeof(Wire));
          for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            // SO_PASSCRED on the socket makes the kernel attach sender credentials; without them
            // trusted stays false from value-initialisation.
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
              ucred cred;
              memcpy(&cred, CMSG_DATA(c), sizeof cred);
              in.trusted = cred.uid == geteuid();
            }
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
              // Nobody should pass descriptors here; do not leak them.
              size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
              for (size_t f = 0; f < count; ++f) {
                int fd;
                memcpy(&fd, CMSG_DATA(c) + f * sizeof(int), sizeof fd);
                UniqueFd passed(fd);
              }
              // Any datagram carrying descriptors is refused whatever its credentials.
              in.trusted = false;
            }
          }
          batch.push_back(in);
        }
      }
      for (Incoming& in : batch) {
        const Wire& w = in.wire;
        if (!in.trusted) {
          Refuse("sender is not this user (or sent no credentials)");
          continue;
        }
        if (in.size != static_cast<ssize_t>(sizeof(Wire))) {
          Refuse(Format("size %zd instead of %zu", in.size, sizeof(Wire)).c_str());
          continue;
        }
        if (w.magic != kMagic || w.version != kVersion) {
          Refuse("unknown magic or version");
          continue;
        }
        if (w.kind == kKindPost) {
          // A failed local post is only logged; the sender has already been told the datagram was
          // sent.
          if (!PostMessage(hwnd, w.message, static_cast<WPARAM>(w.wparam), static_cast<LPARAM>(w.lparam)))
            Log("message %u from another process not delivered: %s", w.message, GetLastErrorText().c_str());
          continue;
        }
        if (w.kind != kKindSend) {
          Refuse(Format("unknown kind %u", w.kind).c_str());
          continue;
        }
        // An unbound sender's address is no longer than the family field, so there is nowhere to
        // reply.
        if (in.from_len <= static_cast<socklen_t>(offsetof(sockaddr_un, sun_path))) {
          Refuse("a sent message without a reply address");
          continue;
        }
        auto sm = std::make_shared<SentMessage>();
        sm->hwnd = hwnd;
        sm->message = w.message;
        sm->wparam = static_cast<WPARAM>(w.wparam);
        sm->lparam = static_cast<LPARAM>(w.lparam);
        sockaddr_un from = in.from;
        socklen_t from_len = in.from_len;
        uint64_t seq = w.seq;
        uint32_t message = w.message;
        // Captures the reply address by value because it runs later, possibly on another thread;
        // MSG_DONTWAIT means a full reply queue loses the reply instead of blocking.
        sm->on_done = [from, from_len, seq, message](bool ok, LRESULT result) {
          Wire reply{kMagic, kVersion, kKindReply, message, ok ? 1u : 0u, 0, static_cast<int64_t>(result), seq};
          if (sendto(R().post_fd.Get(), &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&from), from_len) < 0)
            Log("reply to a sent message lost: %s", strerror(errno));
        };
        bool queued = false;
        {
          std::lock_guard<std::mutex> lock(GetState().lock);
          WindowEntry* target = LookupLocked(hwnd);
          // Only a live local window not being destroyed gets the message; otherwise the immediate
          // ok=0 reply spares the sender its timeout.
          if (target && target->kind == WindowKind::Local && target->queue->alive && !target->destroying) {
            QueueSentLocked(*target->queue, sm);
            queued = true;
          }
        }
        if (!queued) sm->on_done(false, 0);
      }
    }
  }
}

void CleanUpAtExit() {
  // Another thread may hold the lock while the process exits; then leave the files to the
  // stale-file clean-up of the next finder rather than hang.
  std::unique_lock<std::mutex> lock(GetState().lock, std::try_to_lock);
  // A held lock could belong to a thread stopped mid-change, so the files are left to the
  // stale-file clean-up.
  if (!lock.owns_lock()) return;
  for (auto& [key, p] : R().published) {
    unlink(p.info_path.c_str());
    unlink(p.socket_path.c_str());
  }
}

void EnsureStartedLocked() {
  Remote& r = R();
  // The once flag is consumed even when setup fails, so later callers find invalid descriptors,
  // which PublishWindow checks.
  std::call_once(r.started, [&r] {
    r.epoll_fd.Reset(epoll_create1(EPOLL_CLOEXEC));
    r.post_fd.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (r.post_fd.Valid()) {
      // 2000 ms becomes {2 seconds, 0 microseconds}.
      timeval tv{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
      setsockopt(r.post_fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (!r.epoll_fd.Valid() || !r.post_fd.Valid()) {
      Log("cannot set up the receiver for other processes: %s", strerror(errno));
      return;
    }
    // The reader thread and exit clean-up start only when both descriptors exist.
    std::thread(ReaderLoop).detach();
    atexit(CleanUpAtExit);
  });
}

void RemoveFiles(const std::string& folder, const std::string& base) {
  unlink(JoinPath(folder, base + ".info").c_str());
  unlink(JoinPath(folder, base + ".sock").c_str());
}

// Pid at the start of a published file name ("<pid>-..."), 0 when there is none.
uint32_t PidOfName(const std::string& name) {
  // "1234-0000abcd.info" gives 1234; a name without a dash or with a non-numeric prefix gives 0.
  uint64_t pid = 0;
  size_t dash = name.find('-');
  if (dash == std::string::npos || !ParseNumber(name.substr(0, dash), pid) || pid > 0x7FFFFFFF) return 0;
  return static_cast<uint32_t>(pid);
}

}  // namespace

bool PublishWindow(HWND hwnd) {
  // Details are copied under the lock, files are created outside it, and the window is checked
  // again under the lock before being registered.
  Info info;
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    WindowEntry* w = LookupLocked(hwnd);
    if (!w || w->destroying) return false;
    info.pid = w->pid;
    info.tid = w->tid;
    info.created_ns = w->created_ns;
    info.class_name = w->class_name;
    info.window_name = w->window_name;
    EnsureStartedLocked();
  }
  Remote& r = R();
  if (!r.epoll_fd.Valid() || !r.post_fd.Valid()) return false;
  info.start = ProcessStartTime(info.pid);
  std::string folder = WindowFolder();
  // pid 1234 and handle value 0x10002 give the base name "1234-00010002".
  std::string base = Format("%u-%08lx", info.pid, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hwnd)));
  Published p;
  p.hwnd = hwnd;
  p.socket_path = JoinPath(folder, base + ".sock");
  p.info_path = JoinPath(folder, base + ".info");
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(p.socket_path, addr, len)) {
    Log("window \"%s\" not reachable from other processes: socket path too long (%s)", info.window_name.c_str(),
        p.socket_path.c_str());
    return false;
  }
  p.fd.Reset(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  int on = 1;
  // Only a file left by an earlier process with this pid can be in the way.
  unlink(p.socket_path.c_str());
  // SO_PASSCRED lets the reader see each sender's uid; chmod 0600 leaves only the owner able to
  // send to the socket.
  if (!p.fd.Valid() || setsockopt(p.fd.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(p.fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || chmod(p.socket_path.c_str(), 0600) != 0) {
    Log("window \"%s\" not reachable from other processes: %s", info.window_name.c_str(), strerror(errno));
    unlink(p.socket_path.c_str());
    return false;
  }
  // The info file is written only after the socket is bound, so a finder that reads it also finds
  // the socket.
  if (!WriteFileAtomic(p.info_path, FormatInfo(info))) {
    Log("window \"%s\" not reachable from other processes: cannot write %s", info.window_name.c_str(),
        p.info_path.c_str());
    unlink(p.socket_path.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  if (!w || w->destroying) {  // destroyed from another path meanwhile
    unlink(p.info_path.c_str());
    unlink(p.socket_path.c_str());
    return false;
  }
  // Holding the lock from here means the reader cannot look up this key before the map entry
  // exists.
  uint64_t key = r.next_key++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = key;
  if (epoll_ctl(r.epoll_fd.Get(), EPOLL_CTL_ADD, p.fd.Get(), &ev) != 0) {
    Log("cannot watch the socket of window \"%s\": %s", info.window_name.c_str(), strerror(errno));
    unlink(p.info_path.c_str());
    unlink(p.socket_path.c_str());
    return false;
  }
  w->publish_key = key;
  r.published[key] = std::move(p);
  return true;
}

void UnpublishLocked(WindowEntry& w) {
  // The caller holds GetState().lock; publish_key is cleared before anything else so a second call
  // does nothing.
  if (!w.publish_key) return;
  Remote& r = R();
  auto it = r.published.find(w.publish_key);
  w.publish_key = 0;
  if (it == r.published.end()) return;
  // Finders must stop seeing it first: the information file goes before the socket.
  unlink(it->second.info_path.c_str());
  unlink(it->second.socket_path.c_str());
  // Removed from epoll before erasing closes the descriptor.
  epoll_ctl(r.epoll_fd.Get(), EPOLL_CTL_DEL, it->second.fd.Get(), nullptr);
  r.published.erase(it);  // closes the socket
}

bool RemoteAlive(const WindowEntry& w) {
  // The info file must still exist, the socket must be this user's, and the pid must still name
  // the process that published it.
  return FileExists(w.remote_info) && TrustedSocketFile(w.remote_socket) && SameProcessRuns(w.pid, w.remote_start_time);
}

BOOL RemotePost(const WindowEntry& w, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    std::lock_guard<std::mutex> lock(GetState().lock);
    // Makes sure post_fd exists even if this process never published a window.
    EnsureStartedLocked();
  }
  if (!RemoteAlive(w)) {
    SetLastError(kErrorInvalidWindowHandle, "PostMessage: the window of the other process is gone");
    return FALSE;
  }
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(w.remote_socket, addr, len)) {
    SetLastError(kErrorInvalidWindowHandle, "PostMessage: socket path too long");
    return FALSE;
  }
  Wire wire{kMagic, kVersion, kKindPost, message, 0, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam), 0};
  for (;;) {
    // This send may block, but only up to SO_SNDTIMEO; a timeout shows as EAGAIN and becomes
    // kErrorNotEnoughQuota.
    if (sendto(R().post_fd.Get(), &wire, sizeof wire, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr), len) ==
        static_cast<ssize_t>(sizeof wire))
      return TRUE;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      SetLastError(kErrorNotEnoughQuota, "PostMessage: the other process does not take messages");
    } else {
      SetLastError(kErrorInvalidWindowHandle, Format("PostMessage: %s", strerror(errno)));
    }
    return FALSE;
  }
}

BOOL RemoteSend(const WindowEntry& w, UINT message, WPARAM wparam, LPARAM lparam, uint32_t timeout_ms,
                LRESULT* result) {
  // The calling thread's queue is passed to WaitForReply.
  std::shared_ptr<ThreadQueue> self = CurrentQueue();
  if (!RemoteAlive(w)) {
    SetLastError(kErrorInvalidWindowHandle, "SendMessage: the window of the other process is gone");
    return FALSE;
  }
  sockaddr_un addr;
  socklen_t len;
  if (!MakeAddress(w.remote_socket, addr, len)) {
    SetLastError(kErrorInvalidWindowHandle, "SendMessage: socket path too long");
    return FALSE;
  }
  // A socket of its own, autobound to an abstract name, receives the reply.
  UniqueFd fd(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  // Binding with only the family field makes Linux autobind an abstract name, giving the receiver
  // a reply address without any file.
  sockaddr_un self_addr{};
  self_addr.sun_family = AF_UNIX;
  int on = 1;
  if (!fd.Valid() || setsockopt(fd.Get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      bind(fd.Get(), reinterpret_cast<sockaddr*>(&self_addr), sizeof(sa_family_t)) != 0) {
    SetLastError(errno, Format("SendMessage: no reply socket: %s", strerror(errno)));
    return FALSE;
  }
  // The reply must echo this number; a datagram with another seq is refused.
  static std::atomic<uint64_t> next_seq{1};
  uint64_t seq = next_seq++;
  Wire wire{kMagic, kVersion, kKindSend, message, 0, static_cast<uint64_t>(wparam), static_cast<int64_t>(lparam), seq};
  ssize_t sent;
  do {
    // MSG_DONTWAIT makes a full receiver queue fail at once instead of blocking.
    sent = sendto(fd.Get(), &wire, sizeof wire, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr), len);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(sizeof wire)) {
    bool full = errno == EAGAIN || errno == EWOULDBLOCK;
    SetLastError(full ? kErrorNotEnoughQuota : kErrorInvalidWindowHandle,
                 Format("SendMessage: %s", strerror(errno)));
    return FALSE;
  }

  Wire reply{};
  // Drains the reply socket: true at the first reply that passes every check, false once it is
  // empty; each other datagram is refused and skipped.
  auto replied = [&] {
    for (;;) {
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      iovec iov{&reply, sizeof reply};
      msghdr mh{};
      mh.msg_iov = &iov;
      mh.msg_iovlen = 1;
      mh.msg_control = control;
      mh.msg_controllen = sizeof control;
      ssize_t got = recvmsg(fd.Get(), &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
      if (got < 0) return false;
      bool trusted = false;
      for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
          ucred cred;
          memcpy(&cred, CMSG_DATA(c), sizeof cred);
          trusted = cred.uid == geteuid();
        }
      if (trusted && got == static_cast<ssize_t>(sizeof reply) && reply.magic == kMagic &&
          reply.version == kVersion && reply.kind == kKindReply && reply.seq == seq)
        return true;
      Refuse("malformed or foreign reply to a sent message");
    }
  };
  // The other process's death is noticed at each look.
  auto gone = [&] { return !SameProcessRuns(w.pid, w.remote_start_time); };
  switch (WaitForReply(*self, timeout_ms, fd.Get(), replied, gone)) {
    case ReplyWait::Replied:
      break;
    case ReplyWait::TimedOut:
      SetLastError(kErrorTimeout, "SendMessage: timed out");
      return FALSE;
    case ReplyWait::Gone:
      SetLastError(kErrorInvalidWindowHandle, "SendMessage: the other process has ended");
      return FALSE;
  }
  // ok is 0 when the receiver could not queue the message for a live local window.
  if (!reply.ok) {
    SetLastError(kErrorInvalidWindowHandle, "SendMessage: the window of the other process went away");
    return FALSE;
  }
  if (result) *result = static_cast<LRESULT>(reply.lparam);
  return TRUE;
}

HWND FindPublishedWindow(const char* class_name, const char* window_name, uint64_t before_ns, HWND local_best,
                         uint64_t local_best_ns) {
  // Returns the published window of another process with the latest creation time before
  // before_ns, or local_best when that one is newer; stale files found along the way are removed.
  std::string folder = WindowFolder();
  uint32_t own_pid = GetCurrentProcessId();
  Info best;
  std::string best_base;
  bool found = false;
  for (const std::string& name : ListDirectory(folder)) {
    // Both suffixes are 5 characters, so one substr strips either.
    bool is_info = name.size() > 5 && name.compare(name.size() - 5, 5, ".info") == 0;
    bool is_sock = name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0;
    if (!is_info && !is_sock) continue;
    std::string base = name.substr(0, name.size() - 5);
    uint32_t pid = PidOfName(name);
    if (pid == 0 || pid == own_pid) continue;  // this process's windows are in the table
    if (is_sock) {
      // A socket without information was left by a process that died while publishing.
      if (!FileExists(JoinPath(folder, base + ".info")) && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        RemoveFiles(folder, base);
      continue;
    }
    std::string text;
    if (!ReadFileBytes(JoinPath(folder, name), text)) continue;  // removed meanwhile
    Info info;
    // The pid inside must match the pid in the file name.
    if (!ParseInfo(text, info) || info.pid != pid) {
      Log("ignoring malformed window information %s", name.c_str());
      continue;
    }
    if (!SameProcessRuns(info.pid, info.start)) {
      RemoveFiles(folder, base);  // its process is gone
      continue;
    }
    if (class_name && !EqualsNoCase(info.class_name, class_name)) continue;
    if (window_name && !EqualsNoCase(info.window_name, window_name)) continue;
    if (info.created_ns >= before_ns) continue;
    if (!TrustedSocketFile(JoinPath(folder, base + ".sock"))) continue;
    if (!found || info.created_ns > best.created_ns) {
      best = info;
      best_base = base;
      found = true;
    }
  }
  // The strict comparison means equal creation times favour the remote window.
  if (!found || (local_best && local_best_ns > best.created_ns)) return local_best;

  std::string socket_path = JoinPath(folder, best_base + ".sock");
  std::lock_guard<std::mutex> lock(GetState().lock);
  State& s = GetState();
  // One handle per remote window, so repeated finds do not fill the table.
  for (size_t i = 1; i < s.windows.size(); ++i) {
    WindowEntry& w = s.windows[i];
    if (w.used && w.kind == WindowKind::Remote && w.remote_socket == socket_path && w.pid == best.pid &&
        w.remote_start_time == best.start && w.created_ns == best.created_ns)
      return MakeHandle(static_cast<uint16_t>(i), w.generation);
  }
  // Forget handles of remote windows that are gone, so they do not pile up.
  for (size_t i = 1; i < s.windows.size(); ++i) {
    WindowEntry& w = s.windows[i];
    // A missing info file means the remote window was unpublished or its process died.
    if (w.used && w.kind == WindowKind::Remote && !FileExists(w.remote_info))
      FreeLocked(MakeHandle(static_cast<uint16_t>(i), w.generation));
  }
  WindowEntry* w = nullptr;
  HWND hwnd = AllocateLocked(&w);
  // With no free slot the local result is returned instead.
  if (!hwnd) return local_best;
  w->kind = WindowKind::Remote;
  w->class_name = best.class_name;
  w->window_name = best.window_name;
  w->pid = best.pid;
  w->tid = best.tid;
  w->created_ns = best.created_ns;
  w->parent = HWND_MESSAGE;
  w->remote_socket = socket_path;
  w->remote_info = JoinPath(folder, best_base + ".info");
  w->remote_start_time = best.start;
  return hwnd;
}

}  // namespace win_detail

std::string PublishedSocketPath(HWND hwnd) {
  using namespace win_detail;
  std::lock_guard<std::mutex> lock(GetState().lock);
  WindowEntry* w = LookupLocked(hwnd);
  // An empty string means the window is unknown or was never published.
  if (!w || !w->publish_key) return {};
  auto it = R().published.find(w->publish_key);
  return it == R().published.end() ? std::string() : it->second.socket_path;
}

// Counts datagrams refused by the reader thread and by RemoteSend since the process started.
uint64_t RemoteRefusedCount() { return win_detail::R().refused.load(); }

}  // namespace platform
