// What all named objects share: names, kinds, and refusing what they cannot be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/base/error.h"
#include "platform/ipc/named_event.h"
#include "platform/ipc/named_file_mapping.h"
#include "platform/ipc/named_mutex.h"
#include "platform/ipc/object_names.h"
#include "platform/ipc/tests/ipc_test_support.h"

using namespace platform;
using ipc_test::UniqueName;

namespace {

// Each kind's create-or-open keeps the object it made alive in the returned pointer (empty on
// failure); open only opens.
struct Kind {
  // Shown in SCOPED_TRACE to tell which kind failed.
  const char* label;
  // Returns a non-empty pointer only on success, so tests use it as a boolean and may hold it to
  // keep the object alive.
  std::function<std::shared_ptr<void>(std::string_view)> create;
  // Reports only whether opening succeeded; the opened handle is dropped right away.
  std::function<bool(std::string_view)> open;
};

// Moves a valid object into a shared_ptr<void>, which still runs Object's destructor when the last
// copy goes; an invalid object gives nullptr, so the result doubles as the success flag.
template <class Object>
std::shared_ptr<void> Keep(Object object) {
  return object ? std::make_shared<Object>(std::move(object)) : nullptr;
}

const std::vector<Kind>& Kinds() {
  // Built once on first use; mappings are created with 4096 bytes so that every kind can be
  // created from a name alone.
  static const std::vector<Kind> kinds{
      {"mutex", [](std::string_view n) { return Keep(NamedMutex::Create(n)); },
       [](std::string_view n) { return NamedMutex::Open(n).IsValid(); }},
      {"mapping", [](std::string_view n) { return Keep(NamedFileMapping::Create(n, 4096)); },
       [](std::string_view n) { return NamedFileMapping::Open(n).IsValid(); }},
      {"event", [](std::string_view n) { return Keep(NamedEvent::Create(n)); },
       [](std::string_view n) { return NamedEvent::Open(n).IsValid(); }},
  };
  return kinds;
}

}  // namespace

TEST(NamedObject, BadNamesAreRefusedWithAReadableReason) {
  struct Case {
    std::string name;
    const char* reason;
  };
  // Each reason is a fragment the error text must contain: 241 characters is one over the length
  // LongestAllowedNameWorks accepts, and the NUL case is built with an explicit length of 10 so
  // the byte after "nul" stays in the string.
  const std::vector<Case> cases{
      {"", "empty"},
      {"a/b", "'/'"},
      {"/leading-slash", "'/'"},
      {".", "\".\""},
      {"..", "\".\""},
      {std::string(241, 'n'), "longer"},
      {std::string("nul\0inside", 10), "NUL"},
  };
  for (const Kind& kind : Kinds()) {
    for (const Case& c : cases) {
      // Only the first 20 characters go into the trace, so the 241-character case stays readable.
      SCOPED_TRACE(std::string(kind.label) + " named \"" + c.name.substr(0, 20) + "\"");
      EXPECT_FALSE(kind.create(c.name));
      EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
      EXPECT_NE(GetLastErrorText().find(c.reason), std::string::npos) << GetLastErrorText();
      // Open must refuse the same names with the same error, not merely report them missing.
      EXPECT_FALSE(kind.open(c.name));
      EXPECT_EQ(GetLastError(), kErrorInvalidParameter);
    }
  }
}

TEST(NamedObject, LongestAllowedNameWorks) {
  std::string name = UniqueName("long");
  // Pads the unique name to exactly 240 characters, one below the 241 refused above.
  name.append(240 - name.size(), 'x');
  NamedFileMapping map = NamedFileMapping::Create(name, 16);
  EXPECT_TRUE(map) << GetLastErrorText();
}

TEST(NamedObject, OpeningAnUnknownNameFailsAndLeavesNothingBehind) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string name = UniqueName("missing");
    // Opening fails with kErrorFileNotFound and the name in the text, and it must create no
    // shared-memory object or runtime-folder entry as a side effect.
    EXPECT_FALSE(kind.open(name));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_NE(GetLastErrorText().find(name), std::string::npos) << GetLastErrorText();
    EXPECT_FALSE(ipc_test::ShmExists(name));
    EXPECT_TRUE(ipc_test::NothingInRuntimeFolderFor(name));
  }
}

TEST(NamedObject, NamesAreCaseSensitive) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    const std::string name = UniqueName("Case");
    std::string lower = name;
    // Casts to unsigned char before tolower, since passing a negative char value to it is
    // undefined.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The created object is held in `object` for the rest of the iteration, so the opens below
    // find it alive.
    auto object = kind.create(name);
    ASSERT_TRUE(object) << GetLastErrorText();
    EXPECT_TRUE(kind.open(name));
    EXPECT_FALSE(kind.open(lower));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
  }
}

TEST(NamedObject, KindsShareOneNamespace) {
  // One live object of each kind; every other kind is refused under its name, even when the
  // sizes would match (a mutex object is 44 bytes, an event 8).
  const std::string mutex_name = UniqueName("mutex");
  const std::string mapping_name = UniqueName("mapping");
  const std::string event_name = UniqueName("event");
  NamedMutex mutex = NamedMutex::Create(mutex_name);
  NamedFileMapping mapping = NamedFileMapping::Create(mapping_name, 8);
  NamedEvent event = NamedEvent::Create(event_name);
  ASSERT_TRUE(mutex && mapping && event);

  struct Attempt {
    const char* what;
    std::function<bool()> run;
  };
  // The attempts cover creates and opens in each direction; the 44-byte and 8-byte mappings match
  // the mutex and event sizes, so the refusal cannot rest on size alone.
  const std::vector<Attempt> attempts{
      {"mapping over mutex", [&] { return NamedFileMapping::Create(mutex_name, 44).IsValid(); }},
      {"open mapping over mutex", [&] { return NamedFileMapping::Open(mutex_name).IsValid(); }},
      {"event over mutex", [&] { return NamedEvent::Create(mutex_name).IsValid(); }},
      {"mutex over mapping", [&] { return NamedMutex::Create(mapping_name).IsValid(); }},
      {"event over mapping", [&] { return NamedEvent::Open(mapping_name).IsValid(); }},
      {"mutex over event", [&] { return NamedMutex::Open(event_name).IsValid(); }},
      {"mapping over event", [&] { return NamedFileMapping::Create(event_name, 8).IsValid(); }},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.what);
    EXPECT_FALSE(a.run());
    // Every refusal reports kErrorInvalidHandle with a text containing "not a".
    EXPECT_EQ(GetLastError(), kErrorInvalidHandle);
    EXPECT_NE(GetLastErrorText().find("not a"), std::string::npos) << GetLastErrorText();
  }
  // The mutex is still free and usable after the refused creates and opens.
  EXPECT_EQ(mutex.Wait(0), WaitResult::Signaled) << "the refused attempts must not disturb the owner";
  EXPECT_TRUE(mutex.Release());
}

namespace {

// The other user of the tests: a real one (setuid in a forked child) when the test runs as root,
// else this user with another identity simulated in the names.
constexpr uint32_t kOtherUserAsRoot = 65534;
bool RunningAsRoot() { return geteuid() == 0; }
// As root the other user is a real account; otherwise its identity is this user's uid plus one,
// passed to SimulateNamedObjectUser.
uint32_t OtherUser() { return RunningAsRoot() ? kOtherUserAsRoot : static_cast<uint32_t>(getuid()) + 1; }

// Forks a child that becomes the other user and runs `body`; its result is the exit code.
pid_t ForkAsOtherUser(const std::function<int()>& body) {
  // In the parent, fork returns the child's pid (or -1) and the function returns at once; only the
  // child goes on.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (RunningAsRoot()) {
    // setgid must come before setuid, since after dropping root the process may no longer change
    // its group; either failure exits with 90.
    if (setgid(kOtherUserAsRoot) != 0 || setuid(kOtherUserAsRoot) != 0) _exit(90);
  } else {
    SimulateNamedObjectUser(OtherUser());
  }
  // _exit ends the child without running atexit handlers or static destructors inherited from the
  // test process.
  _exit(body());
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  // Returns -1 if waitpid fails; a child killed by a signal gives 128 plus its number, e.g. 137
  // for SIGKILL (9).
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(NamedObject, TwoUsersEachHaveTheirOwnObjectUnderOneName) {
  const std::string name = UniqueName("user");
  // The shared-memory name the other user's object is expected under: the name with that user's
  // uid appended after a dot.
  const std::string others = "/" + name + "." + std::to_string(OtherUser());
  // `ready` tells the parent that the child has created and written its object; `done` stays open
  // until the parent is finished, and its closing is the child's cue to check and exit.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  const pid_t child = ForkAsOtherUser([&] {
    // Each side closes the pipe ends it does not use, so that the parent's later close of done[1]
    // gives the child end-of-file.
    close(ready[0]);
    close(done[1]);
    NamedFileMapping map = NamedFileMapping::Create(name, 4096);
    // Exit codes tell the parent what failed: 3 for creating or claiming the mapping, 2 for
    // signalling, 1 when its data changed.
    if (!map || map.AlreadyExisted() || !map.ClaimSoleWriter()) return 3;
    std::memcpy(map.Data(), "second user", 11);
    if (write(ready[1], "r", 1) != 1) return 2;
    char c;
    // Reads until end-of-file, that is until the parent closes done[1].
    while (read(done[0], &c, 1) > 0) {
    }
    return std::memcmp(map.Data(), "second user", 11) == 0 ? 0 : 1;
  });
  ASSERT_GT(child, 0);
  close(ready[1]);
  close(done[0]);
  char c = 0;
  // If the child died before signalling, the read returns 0 and the message shows its exit code.
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user's child exited with " << ExitCodeOf(child);

  // Created after the other user's object exists, yet it is new and all zero, and its writer can
  // be claimed as well.
  NamedFileMapping mine = NamedFileMapping::Create(name, 4096);
  ASSERT_TRUE(mine) << GetLastErrorText();
  EXPECT_FALSE(mine.AlreadyExisted());
  const auto* bytes = static_cast<const unsigned char*>(mine.Data());
  EXPECT_TRUE(std::all_of(bytes, bytes + mine.Size(), [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(mine.ClaimSoleWriter()) << "each user's channel has its own writer";
  std::memcpy(mine.Data(), "first user", 10);
  EXPECT_TRUE(NamedFileMapping::Open(name)) << "this user's own readers still find it";

  struct stat theirs {}, ours {};
  ASSERT_EQ(stat(("/dev/shm" + others).c_str(), &theirs), 0);
  ASSERT_EQ(stat(("/dev/shm" + SharedMemoryNameOf(name)).c_str(), &ours), 0);
  // Different inodes under /dev/shm prove that the two names map to two objects; as root, the
  // other one must belong to the other uid.
  EXPECT_NE(theirs.st_ino, ours.st_ino);
  if (RunningAsRoot()) {
    EXPECT_EQ(theirs.st_uid, kOtherUserAsRoot);
  }

  // Closing the write end lets the child finish; it exits 0 only if "first user" never reached its
  // data.
  close(done[1]);
  EXPECT_EQ(ExitCodeOf(child), 0) << "the other user's object changed under it";
  close(ready[0]);
  // After the other user's process exits, its object is gone from /dev/shm.
  EXPECT_NE(access(("/dev/shm" + others).c_str(), F_OK), 0) << "its last user removed it";
}

// A user who makes objects under another user's names in advance neither blocks that user's
// engine silently nor gets to read its frames: the objects are refused with their owner named.
TEST(NamedObject, ObjectsAnotherUserMadeUnderOurNamesAreRefused) {
  // Needs root to fork a child as another real user that can create a file this user does not own.
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "needs a second real user (runs as root)";
  }
  const std::string name = UniqueName("squat");
  const std::string shm_name = SharedMemoryNameOf(name);
  const pid_t child = ForkAsOtherUser([&] {
    // O_EXCL makes the child create the object itself, and fchmod after creation sets 0666
    // whatever the umask, so only ownership, not permissions, stands in the way.
    int fd = shm_open(shm_name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0 || ftruncate(fd, 4096) != 0) return 2;
    close(fd);
    return 0;
  });
  ASSERT_EQ(ExitCodeOf(child), 0);
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.label);
    // Every kind refuses both create and open with kErrorAccessDenied, naming the owning uid.
    EXPECT_FALSE(kind.create(name));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
    EXPECT_NE(GetLastErrorText().find("belongs to user 65534"), std::string::npos) << GetLastErrorText();
    EXPECT_FALSE(kind.open(name));
    EXPECT_EQ(GetLastError(), kErrorAccessDenied);
  }
  // Root removes the squatted object, which the refusals left in place.
  EXPECT_EQ(shm_unlink(shm_name.c_str()), 0);
}
