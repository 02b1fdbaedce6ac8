// The core object's life: the fixed load order, every status code of Init and Run with its text
// and log line, what is released after each failure and in which order, destruction, and the
// helper programs it starts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Hubworks.h"
#include "engine/core/VCamChannel.h"
#include "engine/core/tests/CoreTestSupport.h"
#include "platform/base/paths.h"
#include "platform/ipc/named_mutex.h"
#include "platform/win/window.h"
#include "testing/ChildProcess.h"

namespace core_test {
namespace {

using Strings = std::vector<std::string>;

// Every call a successful Init(640, 480) makes, in order. The text processor is sized with the
// height negated (640x-480), and the main player gets ID 0. Each failure case checks that its load
// calls are a prefix of this list.
const Strings kFullLoad = {
    "Blendery.CreateInstance", "Blendery.Init",           "Pictoria.CreateInstance", "Pictoria.Init",
    "Pictoria.CreateTextProcessor", "TextProcessor.Size 640x-480", "TextProcessor.Init",
    "Pictoria.CreateSourceImage", "SourceImage.Init",     "Lenscatch.CreateInstance", "Camera.Init",
    "Camera.SetPlugCallback", "Reelcast.CreateInstance",  "Player.Init",             "Player.SetPlayerID 0"};

// Mixer first, image core last: the order in which a loaded engine lets go of its parts.
const Strings kFullRelease = {"Blendery.Release",    "Player.Release",        "Camera.Release",
                              "SourceImage.Release", "TextProcessor.Release", "Pictoria.Release"};

// One Init step made to fail. GetLastErrorText must then return the text of status, and the log
// must contain log_line.
struct FailureCase {
  int status;
  const char* fail;          // the call made to fail (SUITE_FAKE_FAIL)
  const char* log_line;      // what the core logs
  Strings released;          // released right after the failure, in order
};

// Parameterised over FailureCase, so each failing step runs against a fresh core from CoreTest.
class CoreInitFailure : public CoreTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CoreInitFailure, StopsAtTheFailingStepWithItsStatusAndReleasesWhatWasLoaded) {
  const FailureCase& c = GetParam();
  setenv("SUITE_FAKE_FAIL", c.fail, 1);
  ICore* core = CreateCore();
  ASSERT_NE(core, nullptr);

  // Init reports failure only as 0; which step failed shows only through the status text and the
  // log.
  EXPECT_EQ(core->Init(640, 480), 0);
  EXPECT_STREQ(core->GetLastErrorText(), CoreStatusText(c.status));
  EXPECT_NE(LogText().find(c.log_line), std::string::npos) << LogText();

  // Loading went in the fixed order up to the failing call and no further.
  Strings calls = FakeCalls();
  // Calls ending in ".Release" are set aside, so that loads holds only the creation and Init
  // calls.
  Strings loads;
  for (const std::string& call : calls)
    if (!call.ends_with(".Release")) loads.push_back(call);
  // The size check comes before std::equal, which reads loads.size() entries from kFullLoad and
  // must not run past its end.
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads.back(), c.fail);
  ASSERT_LE(loads.size(), kFullLoad.size());
  EXPECT_TRUE(std::equal(loads.begin(), loads.end(), kFullLoad.begin()));
  // Release order is compared exactly, so an extra or missing release fails the case, and so does
  // a change of order.
  EXPECT_EQ(Releases(calls), c.released);

  // Uninitialised: operations do nothing, Run refuses without touching the status.
  EXPECT_EQ(core->Run(), 0);
  EXPECT_STREQ(core->GetLastErrorText(), CoreStatusText(c.status));
  // GetImageData on an uninitialised core returns -1 and does not touch the null buffer argument.
  EXPECT_EQ(core->GetImageData(nullptr, 0), -1);
}

// The release lists grow with the steps that succeeded. The mixer always goes first, then the
// other components in reverse load order. A failed CreateInstance adds nothing to the previous
// step's list. A failed Init also releases the object whose Init failed: status 5 (Pictoria.Init)
// uses kImage, while status 4 (Pictoria.CreateInstance) still uses kMixer.
const Strings kMixer = {"Blendery.Release"};
const Strings kImage = {"Blendery.Release", "Pictoria.Release"};
const Strings kText = {"Blendery.Release", "TextProcessor.Release", "Pictoria.Release"};
const Strings kPicture = {"Blendery.Release", "SourceImage.Release", "TextProcessor.Release", "Pictoria.Release"};
const Strings kCamera = {"Blendery.Release", "Camera.Release", "SourceImage.Release", "TextProcessor.Release",
                         "Pictoria.Release"};

// Example: status 7 fails TextProcessor.Init. The loads are the first seven entries of kFullLoad,
// and kText releases the mixer, the text processor and the image core. Test names come out as
// Status2 to Status13.
INSTANTIATE_TEST_SUITE_P(
    EveryComponent, CoreInitFailure,
    ::testing::Values(
        FailureCase{2, "Blendery.CreateInstance", "CCore::Init() Error, 无法加载Blendery.dll\n", {}},
        FailureCase{3, "Blendery.Init", "CCore::Init() m_pIMixer->Init() Error\n", kMixer},
        FailureCase{4, "Pictoria.CreateInstance", "CCore::Init() Error, 无法加载Pictoria.dll\n", kMixer},
        FailureCase{5, "Pictoria.Init", "CCore::Init() m_pIImageCore->Init() Error\n", kImage},
        FailureCase{6, "Pictoria.CreateTextProcessor", "CCore::Init() Error, 无法加载文字处理器\n", kImage},
        FailureCase{7, "TextProcessor.Init", "CCore::Init() m_pITextProcessor->Init() Error\n", kText},
        FailureCase{8, "Pictoria.CreateSourceImage", "CCore::Init() Error, 无法创建图片源\n", kText},
        FailureCase{9, "SourceImage.Init", "CCore::Init() m_pISourceImage->Init() Error\n", kPicture},
        FailureCase{10, "Lenscatch.CreateInstance", "CCore::Init() Error, 无法加载Lenscatch.dll\n", kPicture},
        FailureCase{11, "Camera.Init", "CCore::Init() m_pISourceCamera->Init() Error\n", kCamera},
        FailureCase{12, "Reelcast.CreateInstance", "CCore::Init() Error, 无法加载Reelcast.dll\n", kCamera},
        FailureCase{13, "Player.Init", "CCore::Init() m_pIPlayer->Init(PLAYERID_MAIN) Error\n", kFullRelease}),
    [](const auto& info) { return "Status" + std::to_string(info.param.status); });

// With the QMZ library missing, Init fails before any fake component is called. The log names the
// full path under the program folder.
TEST_F(CoreTest, WithoutTheQmzLibraryInitStopsBeforeLoadingAnything) {
  UseLayout({.qmzfile = false});
  ICore* core = CreateCore();
  EXPECT_EQ(core->Init(640, 480), 0);
  EXPECT_STREQ(core->GetLastErrorText(), "无法加载QMZFile.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看");
  const std::string log = LogText();
  EXPECT_NE(log.find("CQMZFileDll::Init(QMZFile.dll), can't load dll " + platform::ProgramFolder() + "QMZFile.dll\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("CCore::Init() Error, m_CQMZFileDll.Init() Error\n"), std::string::npos);
  EXPECT_TRUE(FakeCalls().empty());
}

// The only test here where every step succeeds: Init and Run both return 1.
TEST_F(CoreTest, InitLoadsEverythingInOrderAndDestructionReleasesThenUnloads) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  EXPECT_STREQ(core->GetLastErrorText(), "成功");
  EXPECT_EQ(FakeCalls(), kFullLoad);
  EXPECT_NE(LogText().find("Hubworks.dll Init Completed!\n"), std::string::npos);
  ASSERT_EQ(core->Run(), 1);
  EXPECT_NE(LogText().find("Hubworks.dll is Running!\n"), std::string::npos);

  ReleaseCore();
  Strings released = Releases(FakeCalls());
  // Every component is released before any library is unloaded.
  ASSERT_EQ(released.size(), kFullRelease.size() + 4) << ::testing::PrintToString(released);
  EXPECT_TRUE(std::equal(kFullRelease.begin(), kFullRelease.end(), released.begin()));
  for (std::size_t i = kFullRelease.size(); i < released.size(); ++i) EXPECT_TRUE(released[i].ends_with(".Unload"));
  EXPECT_NE(LogText().find("Hubworks.dll Quit Completed!\n"), std::string::npos);
}

// Run needs a successful Init. Refusing before Init logs an error but leaves the status text as it
// was after construction.
TEST_F(CoreTest, RunBeforeInitFailsAndLeavesTheStatus) {
  ICore* core = CreateCore();
  EXPECT_EQ(core->Run(), 0);
  EXPECT_STREQ(core->GetLastErrorText(), "成功");
  EXPECT_NE(LogText().find("CCore::Run() Error, 内核初始化未成功\n"), std::string::npos);
}

// The first Run starts the work thread, so the second fails with its own status text and log line.
TEST_F(CoreTest, ASecondRunCannotStartTheWorkThreadAgain) {
  ICore* core = CreateCore();
  ASSERT_EQ(core->Init(640, 480), 1);
  ASSERT_EQ(core->Run(), 1);
  EXPECT_EQ(core->Run(), 0);
  EXPECT_STREQ(core->GetLastErrorText(), "主线程无法工作");
  EXPECT_NE(LogText().find("CCore::Run() Error, m_CWorkThread.StartWork无法工作\n"), std::string::npos);
}

TEST_F(CoreTest, AReceiverThatCannotBeCreatedGivesStatus14AndReleasesTheComponents) {
  // Another receiver of this process owns the fixed window class.
  platform::WNDCLASS wc;
  wc.lpfnWndProc = &platform::DefWindowProc;
  wc.lpszClassName = kVCamReceiverClass;
  // Registering the receiver's window class first makes the core's own registration fail. Because
  // this is its last Init step, every component has been loaded by then.
  ASSERT_NE(platform::RegisterClass(&wc), 0);

  ICore* core = CreateCore();
  EXPECT_EQ(core->Init(640, 480), 0);
  EXPECT_STREQ(core->GetLastErrorText(), "无法创建VCam通知接收器");
  EXPECT_NE(LogText().find("CCore::Init() Error, 无法创建VCam通知接收器\n"), std::string::npos);
  // Released at once, as after any other failing step.
  EXPECT_EQ(Releases(FakeCalls()), kFullRelease);
  // Not initialised: the main player is not told about windows.
  const std::size_t calls = FakeCalls().size();
  // The handle value is never checked here; the test only checks that no fake call is added.
  core->AddNotifyWindow(reinterpret_cast<platform::HWND>(1));
  EXPECT_EQ(FakeCalls().size(), calls);

  ReleaseCore();
  Strings released = Releases(FakeCalls());
  // FakeCalls is cumulative, so the first six releases are the ones from the failed Init. Since
  // only unloads may follow, destruction releases no component a second time.
  EXPECT_TRUE(std::equal(kFullRelease.begin(), kFullRelease.end(), released.begin()));
  for (std::size_t i = kFullRelease.size(); i < released.size(); ++i) EXPECT_TRUE(released[i].ends_with(".Unload"));
  // Unregistering the class lets later tests in this process create the receiver again.
  platform::UnregisterClass(kVCamReceiverClass, nullptr);
}

TEST_F(CoreTest, AChannelMutexHeldByAnotherProcessGivesStatus15AndReleasesTheComponents) {
  // This process creates the mutex, and a vcamview child is told to hold it. The test waits up to
  // 10000 ms for the child to write "holding" to its output file before Init runs.
  platform::NamedMutex mutex = platform::NamedMutex::Create(kVCamMutexName);
  ASSERT_TRUE(mutex.IsValid());
  testing_support::ChildProcess holder(Vcamview(), {"--hold-mutex", "0"}, TempPath("holder.txt"));
  ASSERT_TRUE(testing_support::WaitFor(
      [&] { return testing_support::ReadFileText(TempPath("holder.txt")).find("holding") != std::string::npos; },
      10000));

  ICore* core = CreateCore();
  EXPECT_EQ(core->Init(640, 480), 0);
  EXPECT_STREQ(core->GetLastErrorText(), "VCam共享内存初始化失败");
  EXPECT_NE(LogText().find("CCore::Init() Error, VCam共享内存初始化失败\n"), std::string::npos);
  EXPECT_EQ(Releases(FakeCalls()), kFullRelease);
  // The child is killed so that it stops holding the mutex.
  holder.Kill();
}

// The usage counter is started once when the core is created, before Init, and again when the core
// is released. Each start is recorded as the program name, a tab and the argument. Both starts are
// waited for because they do not finish inside the calls.
TEST_F(CoreTest, TheUsageCounterIsToldAboutStartAndQuit) {
  UseLayout({.tallyman = true});
  ICore* core = CreateCore();
  ASSERT_TRUE(testing_support::WaitFor([&] { return ProgramRuns().size() == 1; }, 10000));
  EXPECT_EQ(ProgramRuns()[0], "Tallyman\trun");
  ASSERT_EQ(core->Init(640, 480), 1);
  ReleaseCore();
  ASSERT_TRUE(testing_support::WaitFor([&] { return ProgramRuns().size() == 2; }, 10000));
  EXPECT_EQ(ProgramRuns()[1], "Tallyman\tquit");
}

// Without the counter program, both failed starts are only logged: Init still returns 1, and no
// run is recorded.
TEST_F(CoreTest, AMissingUsageCounterIsOnlyLogged) {
  ICore* core = CreateCore();
  EXPECT_EQ(core->Init(640, 480), 1);
  ReleaseCore();
  const std::string log = LogText();
  EXPECT_NE(log.find("Tallyman run) Error"), std::string::npos) << log;
  EXPECT_NE(log.find("Tallyman quit) Error"), std::string::npos) << log;
  EXPECT_TRUE(ProgramRuns().empty());
}

// The names contain quotes, semicolons, $( ) and a backslash. Each must reach the renamer as one
// argument, unchanged, and no Init is needed. Both lists are sorted because the runs may be
// recorded in any order.
TEST_F(CoreTest, RenameVirtualCameraPassesTheNameAsOneArgumentWithoutInit) {
  UseLayout({.relabel = true});
  ICore* core = CreateCore();
  const std::vector<std::string> names = {"OrvaneCam", "My \"Cam\" 2", "a;b 'c' $(id) \\"};
  for (const std::string& name : names) EXPECT_EQ(core->RenameVirtualCamera(name.c_str()), 1) << name;
  ASSERT_TRUE(testing_support::WaitFor([&] { return ProgramRuns().size() == names.size(); }, 10000));
  Strings runs = ProgramRuns();
  std::sort(runs.begin(), runs.end());
  Strings expected;
  for (const std::string& name : names) expected.push_back("Relabel\t" + name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(runs, expected);
}

// Without the renamer, both calls return 0, a null name included. Only the named call's log line
// is checked.
TEST_F(CoreTest, RenameVirtualCameraWithoutTheRenamerFailsAndLogs) {
  ICore* core = CreateCore();
  EXPECT_EQ(core->RenameVirtualCamera("OrvaneCam"), 0);
  EXPECT_EQ(core->RenameVirtualCamera(nullptr), 0);
  EXPECT_NE(LogText().find("Relabel OrvaneCam) Error"), std::string::npos) << LogText();
}

}  // namespace
}  // namespace core_test
