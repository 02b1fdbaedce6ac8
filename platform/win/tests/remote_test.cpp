// Windows reached from a real second process (the platform_win_peer helper).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/win/remote_window.h"
#include "platform/win/tests/win_test_util.h"

using namespace platform;
using namespace wintest;

namespace {

// Must equal the peer's values; otherwise the peer logs the message instead of quitting.
constexpr UINT kQuit = WM_APP + 0x100;  // makes the peer leave its loop
constexpr UINT kAsk = WM_APP + 7;       // the peer answers wParam * 1000 + lParam

// Every test process gets its own runtime folder, so published windows and the registered
// message table of parallel test runs never meet.
class RuntimeFolderEnvironment : public ::testing::Environment {
 public:
  // mkdtemp replaces the X's and creates the folder with mode 0700. Setting XDG_RUNTIME_DIR before
  // any test puts RuntimeFolder and its suite-win folder beneath it, and peers started later
  // inherit it.
  void SetUp() override {
    char pattern[] = "/tmp/wintest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    setenv("XDG_RUNTIME_DIR", m_folder.c_str(), 1);
  }
  // Removes everything the tests left: published files, the message table and temp files.
  void TearDown() override { std::filesystem::remove_all(m_folder); }

 private:
  std::string m_folder;
};
// Registering at namespace scope runs before the tests start; gtest owns and deletes the
// environment.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new RuntimeFolderEnvironment);

std::string PeerPath() { return std::string(SUITE_TEST_BIN_DIR) + "/platform_win_peer"; }
std::string WindowFolderPath() { return JoinPath(RuntimeFolder(), "suite-win"); }
// A fresh file name in the runtime folder (nothing left there from an earlier repetition).
std::string TempFile(const std::string& name) {
  static int counter = 0;
  // The pid and a rising counter make names such as "<folder>/post.status-1234-1" unique across
  // repetitions.
  return Format("%s/%s-%u-%d", RuntimeFolder().c_str(), name.c_str(), GetCurrentProcessId(), ++counter);
}

// Waits up to 10 s for `pred`.
template <typename Pred>
bool WaitFor(Pred pred) {
  // 1000 tries × 10 ms = 10 s.
  for (int i = 0; i < 1000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string ReadText(const std::string& path) {
  std::string s;
  ReadFileBytes(path, s);
  return s;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A peer owning a message-only window; ends when asked to quit or when the test ends.
struct PeerWindow {
  PeerWindow(const std::string& cls, const std::string& name, const std::string& tag) {
    out = TempFile(tag + ".out");
    ready = TempFile(tag + ".ready");
    unlink(ready.c_str());
    pid = StartProcess(PeerPath(), {"own", cls, name, out, ready});
    EXPECT_GT(pid, 0);
    // The peer writes its pid only after creating its window, so a non-empty ready file means it
    // is findable. Unlinking first keeps a leftover file from faking that.
    EXPECT_TRUE(WaitFor([&] { return !ReadText(ready).empty(); })) << "peer did not start";
  }
  ~PeerWindow() {
    // CanTerminateProcess is false once the peer has exited, so a peer that quit on its own is not
    // killed.
    if (pid > 0 && CanTerminateProcess(pid)) TerminateProcess(pid);
  }
  std::vector<std::string> Received() { return Lines(ReadText(out)); }
  int pid = -1;
  std::string out, ready;
};

std::vector<std::string> ExpectedSuiteLines() {
  std::vector<std::string> lines;
  for (UINT m : {4025u, 4026u, 4027u, 4028u, 4029u, 4130u, 4232u})
    lines.push_back(Format("%u %u -%u 1", m, m + 1, m));
  return lines;
}

HWND FindWithRetry(const char* cls, const char* name) {
  HWND h = nullptr;
  // The assignment inside the predicate keeps the handle found; after 10 s without a match, h
  // stays nullptr.
  WaitFor([&] { return (h = FindWindowEx(HWND_MESSAGE, nullptr, cls, name)) != nullptr; });
  return h;
}

}  // namespace

TEST(RemoteWindow, PostsFromAnotherProcessArriveInOrderOnTheOwnerThread) {
  TestClass cls;
  Recorder rec;
  std::string name = Format("Receiver-%u", GetCurrentProcessId());
  // The name lets the peer find this window by class and name.
  LoopThread owner(cls, &rec, name);
  std::string status = TempFile("post.status");
  ASSERT_GT(StartProcess(PeerPath(), {"post", cls.name(), name, "300", status}), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(status).empty(); }));
  EXPECT_EQ(ReadText(status), "ok\n");
  // Two creation messages + 7 suite messages + 300 numbered posts.
  ASSERT_TRUE(WaitFor([&] { return rec.Calls().size() >= 2 + 7 + 300; })) << rec.Calls().size();
  std::vector<Call> calls = rec.Calls();
  std::vector<Call> got(calls.begin() + 2, calls.end());  // after WM_NCCREATE, WM_CREATE
  ASSERT_EQ(got.size(), 307u);
  const UINT expected[] = {4025, 4026, 4027, 4028, 4029, 4130, 4232};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(got[i].message, expected[i]);
    EXPECT_EQ(got[i].wparam, expected[i] + 1);
    EXPECT_EQ(got[i].lparam, -static_cast<LPARAM>(expected[i]));
  }
  for (size_t i = 7; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message, WM_APP + 1);
    EXPECT_EQ(got[i].wparam, i - 7);
  }
  // Every datagram must have been handed to the owner thread, not run on the reader thread.
  for (const Call& c : calls) EXPECT_EQ(c.thread, owner.tid());
}

TEST(RemoteWindow, PostAndSendToAWindowOfAnotherProcess) {
  std::string cls = Format("PeerClass-%u", GetCurrentProcessId());
  std::string name = "FD29B332-9FF5-41C7-87CC-8B349112C952";
  PeerWindow peer(cls, name, "peer");
  // Names compare without case, as they do for local windows.
  HWND h = FindWithRetry(ToLowerAscii(cls).c_str(), name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(IsWindow(h));
  DWORD pid = 0;
  EXPECT_NE(GetWindowThreadProcessId(h, &pid), 0u);
  EXPECT_EQ(pid, static_cast<DWORD>(peer.pid));
  // A repeated search must yield the same table handle, not a second one.
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, cls.c_str(), name.c_str()), h);  // one handle per window

  for (UINT m : {4025u, 4026u, 4027u, 4028u, 4029u, 4130u, 4232u})
    ASSERT_TRUE(PostMessage(h, m, m + 1, -static_cast<LPARAM>(m)));
  // The sends are answered by the peer's owner thread.
  EXPECT_EQ(SendMessage(h, kAsk, 12, 34), 12034);
  LRESULT r = 0;
  EXPECT_TRUE(SendMessageTimeout(h, kAsk, 1, -5, 5000, &r));
  EXPECT_EQ(r, 995);
  ASSERT_TRUE(PostMessage(h, kQuit, 0, 0));
  // "quit" is logged after the peer's loop ends, so every earlier message has been logged by then.
  ASSERT_TRUE(WaitFor([&] { auto l = peer.Received(); return !l.empty() && l.back() == "quit"; }));

  // Posted messages keep their order. A sent message is run before posted ones still waiting
  // (as on the original platform), so the sends may come anywhere before the quit.
  std::vector<std::string> posted, sent;
  for (const std::string& line : peer.Received())
    (line.rfind(std::to_string(kAsk) + " ", 0) == 0 ? sent : posted).push_back(line);
  std::vector<std::string> lines = ExpectedSuiteLines();
  lines.push_back("quit");
  EXPECT_EQ(posted, lines);
  // Both sends must have run on the peer's owner thread, shown by the trailing 1.
  EXPECT_EQ(sent, (std::vector<std::string>{Format("%u 12 34 1", kAsk), Format("%u 1 -5 1", kAsk)}));

  // The peer destroyed its window: the handle is refused now and its files are gone.
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(h); }));
  // Once the window is gone, posts fail with an invalid handle and a send yields 0.
  EXPECT_FALSE(PostMessage(h, 4025, 0, 0));
  EXPECT_EQ(GetLastError(), kErrorInvalidWindowHandle);
  EXPECT_EQ(SendMessage(h, kAsk, 1, 1), 0);
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, cls.c_str(), name.c_str()), nullptr);
  for (const std::string& f : ListDirectory(WindowFolderPath()))
    EXPECT_NE(f.rfind(Format("%d-", peer.pid), 0), 0u) << f << " left behind";
}

TEST(RemoteWindow, TwoProcessesOwnEquallyNamedWindows) {
  std::string cls = Format("SameClass-%u", GetCurrentProcessId());
  std::string name = "SameName";
  PeerWindow first(cls, name, "first");
  // A few ms apart, so the second window's creation time is the larger and the search prefers it.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));  // distinct creation times
  PeerWindow second(cls, name, "second");
  // The most recently created of the equal windows is found.
  HWND h = FindWithRetry(cls.c_str(), name.c_str());
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(second.pid));
  ASSERT_TRUE(PostMessage(h, 4232, 1, 0));
  ASSERT_TRUE(WaitFor([&] { return !second.Received().empty(); }));
  EXPECT_EQ(second.Received(), (std::vector<std::string>{"4232 1 0 1"}));
  EXPECT_TRUE(first.Received().empty());

  // The second dies without cleaning up: its files are stale, the first is found again and
  // the stale files are removed by that search.
  ASSERT_TRUE(TerminateProcess(second.pid));
  ASSERT_TRUE(WaitFor([&] { return !CanTerminateProcess(second.pid); }));
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, 4232, 2, 0));
  // This search skips the second's files, deletes them and returns the first process's window.
  HWND again = FindWindowEx(HWND_MESSAGE, nullptr, cls.c_str(), name.c_str());
  GetWindowThreadProcessId(again, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(first.pid));
  for (const std::string& f : ListDirectory(WindowFolderPath()))
    EXPECT_NE(f.rfind(Format("%d-", second.pid), 0), 0u) << f << " of the dead process left behind";
  ASSERT_TRUE(PostMessage(again, 4232, 3, 0));
  ASSERT_TRUE(WaitFor([&] { return !first.Received().empty(); }));
  EXPECT_EQ(first.Received(), (std::vector<std::string>{"4232 3 0 1"}));
}

TEST(RemoteWindow, SendFromAnotherProcessIsAnsweredByTheOwnerThread) {
  TestClass cls;
  Recorder rec;
  rec.answer = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    return m == kAsk ? static_cast<LRESULT>(w) * 1000 + l : DefWindowProc(h, m, w, l);
  };
  std::string name = Format("Answerer-%u", GetCurrentProcessId());
  LoopThread owner(cls, &rec, name);
  std::string status = TempFile("send.status");
  ASSERT_GT(StartProcess(PeerPath(), {"send", cls.name(), name, status}), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(status).empty(); }));
  // The peer sends kAsk with 56 and 78, so the answer is 56 * 1000 + 78.
  EXPECT_EQ(ReadText(status), "ok 56078\n");
  EXPECT_EQ(rec.Calls().back().thread, owner.tid());
}

TEST(RemoteWindow, PublishedFilesGoWithTheWindow) {
  TestClass cls;
  HWND h = cls.Create(nullptr, HWND_MESSAGE, "short-lived");
  std::string path = PublishedSocketPath(h);
  ASSERT_FALSE(path.empty());
  // The path must begin with "<runtime folder>/suite-win/<pid>-".
  EXPECT_EQ(path.rfind(WindowFolderPath() + Format("/%u-", GetCurrentProcessId()), 0), 0u) << path;
  // Drops ".sock" (5 characters) and appends ".info".
  std::string info = path.substr(0, path.size() - 5) + ".info";
  EXPECT_TRUE(Exists(path));
  EXPECT_TRUE(Exists(info));
  DestroyWindow(h);
  EXPECT_FALSE(Exists(path));
  EXPECT_FALSE(Exists(info));

  // Also when the owner thread ends without destroying it.
  std::string thread_path;
  // The path is read while the thread's window exists; the thread ends without DestroyWindow, and
  // its end alone must remove the file.
  std::thread([&] { thread_path = PublishedSocketPath(cls.Create(nullptr, HWND_MESSAGE, "thread-owned")); }).join();
  ASSERT_FALSE(thread_path.empty());
  EXPECT_FALSE(Exists(thread_path));
  // Top-level windows are not published.
  HWND top = cls.Create(nullptr, nullptr, "top");
  // A null parent makes a top-level window, which is not published.
  EXPECT_TRUE(PublishedSocketPath(top).empty());
  DestroyWindow(top);
}

TEST(RegisteredMessage, SameIdInTwoProcessesWhateverTheCase) {
  std::string base = Format("D645AEF8-6CB4-4099-90A2-%u", GetCurrentProcessId());
  UINT here = RegisterWindowMessage(base.c_str());
  // Registered ids start at kFirstRegisteredMessage, and names match without case.
  ASSERT_GE(here, kFirstRegisteredMessage);
  EXPECT_EQ(RegisterWindowMessage(ToLowerAscii(base).c_str()), here);
  std::string out = TempFile("register.out");
  std::string other = base + "-other";
  // The peer registers the lowercased base, which must get this process's id, plus a name this
  // process has not registered yet.
  ASSERT_GT(StartProcess(PeerPath(), {"register", out, ToLowerAscii(base), other}), 0);
  ASSERT_TRUE(WaitFor([&] { return !ReadText(out).empty(); }));
  std::vector<std::string> ids = Lines(ReadText(out));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], std::to_string(here));
  // A name first registered by the other process has the same id here too.
  EXPECT_EQ(std::to_string(RegisterWindowMessage(other.c_str())), ids[1]);
  EXPECT_NE(ids[1], ids[0]);
}

TEST(RegisteredMessage, RefusesBadNamesAndToleratesADamagedTable) {
  // Null, empty and multi-line names are refused with 0; only the last call's error is checked.
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage("two\nlines"), 0u);
  EXPECT_EQ(GetLastError(), kErrorInvalidParameter);

  // A table with junk, an empty line and a line torn by a writer that died. Names and folder
  // are new for every run: ids once seen are remembered by the process.
  static int run = 0;
  ++run;
  std::string saved = RuntimeFolder();
  // A new folder per run, with the environment switched to it, so this table is the one read and
  // written.
  std::string folder = Format("%s/damaged-%d", saved.c_str(), run);
  ASSERT_TRUE(CreateDirectories(folder + "/suite-win"));
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  std::string table = folder + "/suite-win/messages";
  std::string known = Format("damaged-known-%d", run), torn = Format("damaged-torn-%d", run),
              added = Format("damaged-new-%d", run);
  // The table's lines are junk, an empty line, known, and torn without a newline. Ids are assigned
  // by line: known = first + 2, torn = first + 3.
  std::string junk = std::string("\x01\xff\x00junk\n\n", 9) + known + "\n" + torn;
  ASSERT_TRUE(WriteFileAtomic(table, junk));
  std::string upper = known;
  // Upper case shows the existing entry is matched without case.
  for (auto& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(RegisterWindowMessage(upper.c_str()), kFirstRegisteredMessage + 2);
  // A new name goes after the torn line, at index 4. The torn line gets its newline and is kept,
  // so the file gains "\n" plus the new line.
  EXPECT_EQ(RegisterWindowMessage(added.c_str()), kFirstRegisteredMessage + 4);
  EXPECT_EQ(RegisterWindowMessage(torn.c_str()), kFirstRegisteredMessage + 3);
  std::string after;
  ReadFileBytes(table, after);
  EXPECT_EQ(after, junk + "\n" + added + "\n");
  // Restores the runtime folder for the tests that follow.
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

namespace {
// The datagram as the receiving side expects it (see remote_window.cpp).
struct Wire {
  // Four 32-bit and three 64-bit fields give 40 bytes with no padding.
  uint32_t magic, version_kind, message, ok;
  uint64_t wparam;
  int64_t lparam;
  uint64_t seq;
};
constexpr uint32_t kMagic = 0x314D5753;
// Version in the low 16 bits, kind in the high 16: VersionKind(1, 1) is 0x00010001.
uint32_t VersionKind(uint16_t version, uint16_t kind) { return version | (static_cast<uint32_t>(kind) << 16); }

bool SendRaw(const std::string& path, const void* data, size_t size, bool bind_self) {
  int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
  if (bind_self) {
    sockaddr_un self{};
    self.sun_family = AF_UNIX;
    // Binding with an address length of only the family asks Linux to autobind an abstract
    // address, so the socket gets a name a reply could reach.
    bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t));
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and at most size - 1 bytes are copied, so sun_path stays terminated.
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // Succeeds only if the whole datagram went out in one sendto.
  bool ok = sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == static_cast<ssize_t>(size);
  close(fd);
  return ok;
}
}  // namespace

TEST(RemoteWindow, MalformedDatagramsAreRefused) {
  TestClass cls;
  Recorder rec;
  LoopThread owner(cls, &rec, "bad-input");
  std::string path = PublishedSocketPath(owner.hwnd());
  ASSERT_FALSE(path.empty());
  uint64_t refused_before = RemoteRefusedCount();

  // A post of 4130 with wParam 7 and lParam 8, sequence 0.
  Wire good{kMagic, VersionKind(1, 1), 4130, 0, 7, 8, 0};
  Wire bad_magic = good;
  bad_magic.magic = 0x12345678;
  Wire bad_version = good;
  bad_version.version_kind = VersionKind(2, 1);
  Wire bad_kind = good;
  bad_kind.version_kind = VersionKind(1, 9);
  Wire reply_kind = good;
  // Kinds 3 and 2, named here as a reply and as a send from an unbound socket, both of which must
  // be refused.
  reply_kind.version_kind = VersionKind(1, 3);
  Wire send_without_address = good;
  send_without_address.version_kind = VersionKind(1, 2);
  char oversized[sizeof(Wire) + 1] = {};
  memcpy(oversized, &good, sizeof good);
  struct Case {
    const void* data;
    size_t size;
    bool bind_self;
  };
  // Eight cases: too short, one byte too long, bad magic, bad version, unknown kind, reply,
  // addressless send, and empty. Each must raise the refused count by exactly one.
  const Case cases[] = {
      {"abc", 3, false},
      {oversized, sizeof oversized, false},
      {&bad_magic, sizeof(Wire), false},
      {&bad_version, sizeof(Wire), false},
      {&bad_kind, sizeof(Wire), false},
      {&reply_kind, sizeof(Wire), false},
      {&send_without_address, sizeof(Wire), false},
      {"", 0, false},
  };
  for (const Case& c : cases) ASSERT_TRUE(SendRaw(path, c.data, c.size, c.bind_self));
  ASSERT_TRUE(SendRaw(path, &good, sizeof good, false));
  ASSERT_TRUE(WaitFor([&] { return rec.Messages().size() >= 3; }));
  EXPECT_EQ(RemoteRefusedCount() - refused_before, std::size(cases));
  std::vector<Call> calls = rec.Calls();
  // Only the two creation messages and the one well-formed datagram reached the procedure.
  ASSERT_EQ(calls.size(), 3u);  // WM_NCCREATE, WM_CREATE and only the good one
  EXPECT_EQ(calls[2].message, 4130u);
  EXPECT_EQ(calls[2].wparam, 7u);
  EXPECT_EQ(calls[2].lparam, 8);
}

TEST(RemoteWindow, DatagramsOfAnotherUserAreRefused) {
  // Only root can switch to another user in the child.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  TestClass cls;
  Recorder rec;
  LoopThread owner(cls, &rec, "other-user");
  std::string path = PublishedSocketPath(owner.hwnd());
  // Let the other user reach the socket at all, so that only the credentials stop it.
  chmod(RuntimeFolder().c_str(), 0755);
  chmod(WindowFolderPath().c_str(), 0755);
  chmod(path.c_str(), 0666);
  uint64_t refused_before = RemoteRefusedCount();
  Wire good{kMagic, VersionKind(1, 1), 4130, 0, 1, 2, 0};
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // Exit codes tell apart a failed user switch (3) and a failed send (4) from a sent datagram
    // (0).
    _exit(SendRaw(path, &good, sizeof good, false) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The folders get back to 0700 before any assertion can end the test.
  chmod(WindowFolderPath().c_str(), 0700);
  chmod(RuntimeFolder().c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The refusal shows only in the count, since the datagram itself never reaches a window.
  EXPECT_TRUE(WaitFor([&] { return RemoteRefusedCount() > refused_before; }));
  ASSERT_TRUE(SendRaw(path, &good, sizeof good, false));  // the same datagram as this user passes
  ASSERT_TRUE(WaitFor([&] { return rec.Messages().size() >= 3; }));
  EXPECT_EQ(rec.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, 4130}));
}

TEST(RemoteWindow, MalformedAndStaleInformationIsSkipped) {
  std::string folder = WindowFolderPath();
  ASSERT_TRUE(CreateDirectories(folder));
  // A process that has ended gives a pid that certainly does not run the recorded process.
  int dead = StartProcess("/bin/true", {});
  ASSERT_GT(dead, 0);
  ASSERT_TRUE(WaitFor([&] { return !CanTerminateProcess(dead); }));
  std::string stale_base = Format("%s/%d-00010001", folder.c_str(), dead);
  ASSERT_TRUE(WriteFileAtomic(stale_base + ".info",
                              Format("v1\npid=%d\ntid=1\nstart=5\ncreated=1\nclass=Stale\nname=Stale\n", dead)));
  ASSERT_TRUE(WriteFileAtomic(stale_base + ".sock", ""));
  // Each is written as "4-0000000n.info" in the window folder, and none may produce a window.
  const std::string garbage[] = {
      std::string("\x00\x01\x02", 3),
      "v1\npid=1\n",                                            // keys missing
      "v1\npid=abc\ntid=1\nstart=1\ncreated=1\nclass=Stale\nname=Stale\n",
      "v1\npid=4\ntid=1\nstart=1\ncreated=1\nclass=%G1\nname=Stale\n",  // bad escape
      "v1\npid=4\ntid=1\nstart=1\ncreated=1\nclass=Stale\nname=Stale%",  // torn
      std::string(10000, 'x'),
  };
  unsigned n = 0;
  for (const std::string& g : garbage) {
    ++n;
    ASSERT_TRUE(WriteFileAtomic(Format("%s/4-%08x.info", folder.c_str(), n), g));
  }
  // A file whose name lacks the pid-handle form.
  ASSERT_TRUE(WriteFileAtomic(folder + "/not-a-window.info", "v1\n"));
  // No window is found, and the search deletes both files of the dead process.
  EXPECT_EQ(FindWindowEx(HWND_MESSAGE, nullptr, "Stale", "Stale"), nullptr);
  EXPECT_FALSE(Exists(stale_base + ".info"));
  EXPECT_FALSE(Exists(stale_base + ".sock"));
}
