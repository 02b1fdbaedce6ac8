/*
 * Tests the in-use list helpers, ProgramFileNameOf and CProcscan against real processes, and then
 * the exports of Procscan.so. The ProcscanTest fixture gives each test its own mutex, block and
 * desktop program names, keeps the block mapped, and writes list texts through WithInUseBlock. It
 * runs copies of /bin/sleep under chosen names and folders as ChildProcess objects, released in
 * TearDown. GetRunningProgram is called on a buffer with a guard byte after it, so a write past
 * the given size shows.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "outside/vcamview/InUseList.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process_handle.h"
#include "platform/base/text.h"
#include "platform/ipc/named_file_mapping.h"
#include "testing/ChildProcess.h"
#include "tools/procscan/InUseList.h"
#include "tools/procscan/Procscan.h"

namespace fs = std::filesystem;
using testing_support::ChildProcess;

namespace {

// Names carry the pid and a running counter, so each call in a process gives a new name, and
// processes running at the same time do not share names.
std::string Unique(const std::string& tag) {
  static int counter = 0;
  return "procscan-test-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Writes `text` into a block as UTF-16LE, zero-filled after it; a text that fills the block
// leaves no zero unit.
void WriteBlock(uint8_t* block, const std::u16string& text) {
  std::memset(block, 0, kInUseBlockBytes);
  // Units beyond kInUseBlockUnits are dropped; the rest of the block stays zero.
  for (std::size_t i = 0; i < text.size() && i < kInUseBlockUnits; ++i) {
    block[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
    block[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// A list and a program folder of this test's own. The block is kept open for the fixture's
// life, as the camera's side keeps it while it lists programs.
class ProcscanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_setup.list = {Unique("mutex"), Unique("memory")};
    m_setup.desktop_program = Unique("Desk");
    // Kept in m_keep until the fixture ends; ASSERT stops the test in SetUp when the block cannot
    // be made.
    m_keep = platform::NamedFileMapping::Create(m_setup.list.memory, kInUseBlockBytes);
    ASSERT_TRUE(m_keep);
    m_dir = ::testing::TempDir() + Unique("dir");
    fs::create_directories(m_dir);
    // Read and search rights for group and others on the folder, as Program gives others on each
    // subfolder. This lets the test that runs a program as user 65534 reach the copies.
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  void TearDown() override {
    // Children are released first, then the folder holding the program copies is removed.
    m_children.clear();
    fs::remove_all(m_dir);
  }

  void SetList(const std::u16string& text) {
    // Writes under the list's mutex, like the camera's side does. The test fails if the block
    // cannot be taken.
    ASSERT_TRUE(WithInUseBlock(m_setup.list, [&](uint8_t* block) {
      WriteBlock(block, text);
      return true;
    }));
  }

  // A program of its own name in a folder of its own: a copy of sleep(1).
  std::string Program(const std::string& folder, const std::string& name) {
    const std::string dir = m_dir + "/" + folder;
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string path = dir + "/" + name;
    // A copy is made once per path and reused afterwards, so several children can run the same
    // executable.
    if (!fs::exists(path)) fs::copy_file("/bin/sleep", path);
    return path;
  }

  ChildProcess& Run(const std::string& program, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> args = prefix;
    std::string exe = program;
    // With a prefix, its first element is the executable and the program becomes its last argument
    // before "30". For example, {setpriv, --reuid=65534} runs setpriv --reuid=65534 <program> 30.
    if (!prefix.empty()) {
      exe = prefix[0];
      args.erase(args.begin());
      args.push_back(program);
    }
    // sleep's argument in seconds, so a child that is never killed still ends by itself.
    args.push_back("30");
    m_children.push_back(std::make_unique<ChildProcess>(exe, args));
    ChildProcess& child = *m_children.back();
    EXPECT_TRUE(child.Started());
    // Running as the program once its executable shows in /proc.
    EXPECT_TRUE(testing_support::WaitFor(
        [&] { return platform::ProcessHandle::Open(child.Pid()).ExePath() == program; }, 5000));
    return child;
  }

  // Expects Wait's code for death by SIGKILL, 128 + 9 = 137, within 5 seconds.
  static bool Killed(ChildProcess& child) { return child.Wait(5000) == 128 + SIGKILL; }

  std::string RunningPrograms(int size = 512, int* result = nullptr) {
    // One byte more than size, all 'x', so the last byte reveals any write past size.
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1, 'x');
    const int rc = CProcscan(m_setup).GetRunningProgram(buffer.data(), size);
    if (result) *result = rc;
    EXPECT_EQ(buffer[static_cast<std::size_t>(size)], 'x');  // nothing past the buffer
    // Read as a C string, so only the text up to the first terminator is returned.
    return std::string(buffer.data());
  }

  ProcscanSetup m_setup;
  platform::NamedFileMapping m_keep;
  std::string m_dir;
  std::vector<std::unique_ptr<ChildProcess>> m_children;
};

}  // namespace

TEST(InUseBlock, TextEndsAtTheFirstZeroUnitOrTheBlocksEnd) {
  std::vector<uint8_t> block(kInUseBlockBytes, 0);
  WriteBlock(block.data(), u"a;b;");
  // The zero units after "a;b;" end the text.
  EXPECT_EQ(InUseTextOfBlock(block.data(), block.size()), u"a;b;");
  // A peer that filled every unit: the text is the whole block and nothing beyond it.
  WriteBlock(block.data(), std::u16string(kInUseBlockUnits, u'z'));
  EXPECT_EQ(InUseTextOfBlock(block.data(), block.size()), std::u16string(kInUseBlockUnits, u'z'));
  // An odd last byte is not a unit.
  const uint8_t odd[3] = {'q', 0, 'r'};
  // Three bytes: u'q' from 'q', 0, and the lone 'r' is not read.
  EXPECT_EQ(InUseTextOfBlock(odd, sizeof odd), u"q");
}

TEST(ProgramFileName, PartAfterTheLastSeparatorAtMost259Characters) {
  // A path ending in a separator gives an empty name, and 300 letters keep 259. With 258 letters
  // and two CJK characters, the 259 units keep only the first CJK character.
  struct Case {
    std::string path, name;
  } cases[] = {
      {"C:\\Program Files\\Chat\\x.exe", "x.exe"},
      {"/usr/bin/chat", "chat"},
      {"mixed\\a/b.exe", "b.exe"},
      {"plain", "plain"},
      {"/usr/bin/", ""},
      {"/opt/" + std::string(300, 'n'), std::string(259, 'n')},
      {"/opt/" + std::string(258, 'n') + "直播", std::string(258, 'n') + "直"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramFileNameOf(c.path), c.name) << c.path;
}

TEST_F(ProcscanTest, ListsProgramsLastFirstThenTheDesktopProgram) {
  ChildProcess& desk = Run(Program("app", m_setup.desktop_program));
  SetList(u"C:\\Chat\\x.exe;/usr/bin/b.exe;");
  int rc = 1;
  // The list's last item comes first, and the desktop program's name closes the text without a
  // newline.
  EXPECT_EQ(RunningPrograms(512, &rc), "b.exe\nx.exe\n" + m_setup.desktop_program);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(CProcscan(m_setup).IsRunning(), 0);
  desk.Kill();
  // Once the desktop program is killed only the list remains, with its final newline.
  EXPECT_EQ(RunningPrograms(512, &rc), "b.exe\nx.exe\n");
  EXPECT_EQ(rc, 0);
}

TEST_F(ProcscanTest, ListTextsAndBufferSizes) {
  // Traces: ";;a;;b" gives only "a", since "b" has no ';' after it. Size 4 keeps "abc" plus the
  // terminator. The full block holds 2047 'n' and one ';' with no zero unit, so its single name is
  // cut to 259.
  struct Case {
    const char* label;
    std::u16string list;
    int size;
    const char* text;
    int result;
    int is_running;
  } cases[] = {
      {"empty list", u"", 64, "", -1, -1},
      {"no separator: no names, but a list", u"C:\\x.exe", 64, "", -1, 0},
      {"empty items skipped", u";;a;;b", 64, "a\n", 0, 0},
      {"cut to the buffer, terminated", u"abcdef;", 4, "abc", 0, 0},
      {"one byte holds only the terminator", u"abcdef;", 1, "", -1, 0},
      {"a full block without a terminator", std::u16string(kInUseBlockUnits - 1, u'n') + u";", 4096,
       nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    // WriteBlock zeroes the whole block first, so each case sees only its own text.
    SetList(c.list);
    int rc = 1;
    const std::string text = RunningPrograms(c.size, &rc);
    if (c.text) {
      EXPECT_EQ(text, c.text) << c.label;
    } else {
      // The case with a null text expects its name cut to 259 characters.
      EXPECT_EQ(text, std::string(259, 'n') + "\n") << c.label;
    }
    EXPECT_EQ(rc, c.result) << c.label;
    EXPECT_EQ(CProcscan(m_setup).IsRunning(), c.is_running) << c.label;
  }
}

TEST_F(ProcscanTest, NoBufferSizeWritesNothing) {
  SetList(u"x.exe;");
  // Sizes of zero or below must give -1 and leave "keep" untouched.
  for (int size : {0, -1, -4096}) {
    char buffer[8] = "keep";
    EXPECT_EQ(CProcscan(m_setup).GetRunningProgram(buffer, size), -1) << size;
    EXPECT_STREQ(buffer, "keep") << size;
  }
  EXPECT_EQ(CProcscan(m_setup).GetRunningProgram(nullptr, 64), -1);
}

TEST_F(ProcscanTest, NamesReachTheCallerInTheAnsiCodePage) {
  SetList(u"/opt/直播/直播.exe;");
  const std::string text = RunningPrograms();
  // Compared with the ANSI form of the expected text under the code page in force.
  EXPECT_EQ(text, *platform::Utf8ToAnsi("直播.exe\n"));
  EXPECT_NE(text, "直播.exe\n");  // GB18030, not UTF-8

  // A code page without these characters: each becomes '?', the rest of the name stays.
  const std::string code_page = platform::AnsiCodePage();
  // ISO-8859-1 has é (0xE9) but no CJK characters. EXPECT rather than ASSERT keeps the restore
  // below reachable, so later tests keep the default code page.
  platform::SetAnsiCodePage("ISO-8859-1");
  SetList(u"/opt/直播/直播 é.exe;");
  // In "直播 é.exe" each CJK character becomes one '?' and é becomes the byte 0xE9.
  EXPECT_EQ(RunningPrograms(), "?? \xE9.exe\n");
  platform::SetAnsiCodePage(code_page);
}

TEST_F(ProcscanTest, KillAppEndsEveryProcessOfThatProgramAndNoOther) {
  const std::string name = Unique("tool");
  const std::string here = Program("here", name);
  const std::string there = Program("there", name);
  ChildProcess& a = Run(here);
  ChildProcess& b = Run(here);
  ChildProcess& other_folder = Run(there);
  // The file name compares without case; the folder must be the same.
  std::string shouted = m_dir + "/here/";
  for (char ch : name) shouted += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // An upper-cased name in the same folder ends both children from "here", but not the copy in
  // "there".
  EXPECT_EQ(CProcscan(m_setup).KillApp(shouted.c_str()), 1);
  EXPECT_TRUE(Killed(a));
  EXPECT_TRUE(Killed(b));
  EXPECT_TRUE(other_folder.Running());
  EXPECT_EQ(CProcscan(m_setup).KillApp(here.c_str()), 0);  // nothing left to end
  EXPECT_EQ(CProcscan(m_setup).KillApp(nullptr), 0);
  EXPECT_EQ(CProcscan(m_setup).KillApp(""), 0);
  // A bare name reaches the program wherever it lives.
  EXPECT_EQ(CProcscan(m_setup).KillApp(name.c_str()), 1);
  EXPECT_TRUE(Killed(other_folder));
}

TEST_F(ProcscanTest, KillAllEndsTheListedProgramsAndTheDesktopProgram) {
  const std::string by_path = Program("cam", Unique("chat"));
  const std::string by_name = Program("cam", Unique("show"));
  const std::string elsewhere = Program("elsewhere", platform::FileNameOf(by_path));
  ChildProcess& chat1 = Run(by_path);
  ChildProcess& chat2 = Run(by_path);
  ChildProcess& show = Run(by_name);
  ChildProcess& desk = Run(Program("app", m_setup.desktop_program));
  ChildProcess& namesake = Run(elsewhere);
  // The first item is an absolute path, matched with its folder. The second is a Windows path,
  // matched by file name only, so "show" is found in its own folder.
  SetList(platform::Utf8ToUtf16(by_path + ";C:\\Windows\\" + platform::FileNameOf(by_name) + ";"));
  EXPECT_EQ(CProcscan(m_setup).KillAllProcess(), -1);
  EXPECT_TRUE(Killed(chat1));
  EXPECT_TRUE(Killed(chat2));
  EXPECT_TRUE(Killed(show));
  EXPECT_TRUE(Killed(desk));
  EXPECT_TRUE(namesake.Running());  // same file name, another folder: not the listed program
  EXPECT_EQ(CProcscan(m_setup).IsRunning(), 0);  // the list itself stays; it is the camera's
}

TEST_F(ProcscanTest, AnotherUsersProcessIsNeitherSeenNorEnded) {
  if (platform::CurrentUserId() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  const std::string program = Program("shared", m_setup.desktop_program);
  // setpriv switches to uid and gid 65534 before running the program, so the process belongs to
  // another user.
  ChildProcess& foreign = Run(program, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(platform::ProcessHandle::Open(foreign.Pid()).OwnerUid(), 65534u);
  EXPECT_FALSE(CProcscan(m_setup).DesktopProgramRuns());
  EXPECT_EQ(CProcscan(m_setup).KillApp(program.c_str()), 0);
  // -1 as always; only the still-running process below shows that nothing was ended.
  EXPECT_EQ(CProcscan(m_setup).KillAllProcess(), -1);
  EXPECT_TRUE(foreign.Running());
}

// The exports as the updater binds them, on the list the camera's side really keeps.
TEST(ProcscanExports, ReadTheListTheCameraKeeps) {
  // Loads the built library and binds its exports by name, as a caller of the flat exports would.
  platform::ModuleHandle module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Procscan.so");
  ASSERT_TRUE(module);
  using GetRunning = int (*)(char*, int);
  using IsRunning = int (*)();
  using KillApp = int (*)(const char*);
  auto get_running = reinterpret_cast<GetRunning>(platform::GetProcAddress(module, "CR_GetRunningProgram"));
  auto is_running = reinterpret_cast<IsRunning>(platform::GetProcAddress(module, "CR_IsRunning"));
  auto kill_app = reinterpret_cast<KillApp>(platform::GetProcAddress(module, "CR_KillApp"));
  // CR_KillAllProcess is only checked to exist, not called, since it would end every program the
  // real list names.
  ASSERT_TRUE(get_running && is_running && kill_app && platform::GetProcAddress(module, "CR_KillAllProcess"));

  const std::string first = "/opt/" + Unique("viewer") + "/x.exe";
  const std::string second = "/opt/" + Unique("viewer") + "/b.exe";
  {
    // Default InUseListNames, the same names a default CProcscan in each export reads.
    CInUseRegistration x(InUseListNames{}, first);
    CInUseRegistration b(InUseListNames{}, second);
    ASSERT_TRUE(x.Added() && b.Added());
    char buffer[4096];
    EXPECT_EQ(get_running(buffer, sizeof buffer), 0);
    // Other programs may be listed too; these two come last first.
    EXPECT_NE(std::string(buffer).find("b.exe\nx.exe\n"), std::string::npos) << buffer;
    EXPECT_EQ(is_running(), 0);
    // A zero size gives -1 through the export as well.
    EXPECT_EQ(get_running(buffer, 0), -1);
  }
  // A path where nothing runs ends nothing and gives 0.
  EXPECT_EQ(kill_app("/nonexistent-folder/nothing-runs-here"), 0);
  platform::FreeLibrary(module);
}
