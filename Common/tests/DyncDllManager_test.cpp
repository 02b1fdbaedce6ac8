#include <gtest/gtest.h>

#include "Common/ComponentFactory.h"
#include "Common/DyncDllManager.h"
#include "Common/tests/probe_module.h"
#include "Common/tests/test_support.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

using namespace common_test;

namespace {

// The probe modules lie in the tests folder, which is this program's folder but not on the
// loader's search path. Every test starts without a module directory and restores it.
class DyncDllManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved_dir = platform::GetDllDirectory();
    platform::SetDllDirectory("");
    CLogWriter::Instance().SetOutputs(CLogWriter::kOutputDebugger);
    CLogWriter::Instance().SetPrefixes(0);
  }
  void TearDown() override { platform::SetDllDirectory(m_saved_dir); }

  static std::string ProbePath(const char* name) { return std::string(SUITE_TEST_BIN_DIR) + "/" + name; }
  template <class Fn>
  static Fn Export(platform::ModuleHandle module, const char* name) {
    return reinterpret_cast<Fn>(platform::GetProcAddress(module, name));
  }

  LogCapture capture;
  std::string m_saved_dir;
};

TEST_F(DyncDllManagerTest, TestsFolderIsTheProgramFolder) {
  EXPECT_EQ(platform::ProgramFolder(), std::string(SUITE_TEST_BIN_DIR) + "/");
}

TEST_F(DyncDllManagerTest, FallsBackToTheProgramFolderAndKeepsItAsModuleDirectory) {
  ASSERT_EQ(platform::LoadLibrary("common_probe_b.dll"), nullptr) << "the probe must not be on the search path";
  CDyncDllManager manager;
  platform::ModuleHandle module = manager.LoadDll("common_probe_b.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(platform::GetDllDirectory(), SUITE_TEST_BIN_DIR);
  // Later plain loads find the program folder's modules too.
  platform::ModuleHandle other = platform::LoadLibrary("common_probe_a.dll");
  EXPECT_NE(other, nullptr);
  platform::FreeLibrary(other);
  EXPECT_EQ(capture.Text(), "");
}

// The same name twice is one entry and one load: after the module directory is cleared a new
// load would fail, but the cached entry still answers, and a single FreeAll unloads it.
TEST_F(DyncDllManagerTest, SameNameTwiceIsLoadedOnce) {
  using CounterFn = int (*)();
  {
    CDyncDllManager manager;
    platform::ModuleHandle first = manager.LoadDll("common_probe_a.dll");
    ASSERT_NE(first, nullptr);
    platform::SetDllDirectory("");
    EXPECT_EQ(manager.LoadDll("common_probe_a.dll"), first);
    EXPECT_EQ(manager.ModuleCount(), 1u);
    auto counter = Export<CounterFn>(first, "ProbeCounter");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter(), 1);
    EXPECT_EQ(counter(), 2);
    manager.FreeAll();
    EXPECT_EQ(manager.ModuleCount(), 0u);
  }
  // Unloaded for real: a new load starts the module's state afresh.
  CDyncDllManager manager;
  platform::ModuleHandle again = manager.LoadDll(ProbePath("common_probe_a.so"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Export<CounterFn>(again, "ProbeCounter")(), 1);
}

TEST_F(DyncDllManagerTest, NamesDifferingInCaseAreSeparateEntries) {
  CDyncDllManager manager;
  platform::ModuleHandle lower = manager.LoadDll("common_probe_a.dll");
  platform::ModuleHandle upper = manager.LoadDll("common_probe_a.DLL");
  ASSERT_NE(lower, nullptr);
  // Both names mean the same file, so the loader hands out the same module twice.
  EXPECT_EQ(upper, lower);
  EXPECT_EQ(manager.ModuleCount(), 2u);
  capture.Text();
  {
    LogCapture local;
    manager.FreeAll();
    EXPECT_EQ(local.Text(),
              "common_probe_a.dll\ncommon_probe_a.DLL\n-----------------\n"
              "FreeLibrary(common_probe_a.dll)\nFreeLibrary(common_probe_a.DLL)\n-----------------\n");
  }
}

TEST_F(DyncDllManagerTest, MissingLibraryIsLoggedWithTheSystemError) {
  CDyncDllManager manager;
  EXPECT_EQ(manager.LoadDll("no_such_module.dll"), nullptr);
  EXPECT_EQ(manager.CallDllFunction("no_such_module.dll", "CreateInstance"), nullptr);
  EXPECT_EQ(manager.ModuleCount(), 0u);
  const std::string line = "[Error]|CDyncDllManager::CallDllFunction无法加载DLL：no_such_module.dll GetLastError=126\n";
  EXPECT_EQ(capture.Text(), line + line);
}

TEST_F(DyncDllManagerTest, CreatesComponentsThroughTheFactoryExport) {
  CDyncDllManager manager;
  IProbe* a1 = CreateComponent<IProbe>(manager, "common_probe_a.dll");
  IProbe* a2 = CreateComponent<IProbe>(manager, "common_probe_a.dll");
  IProbe* b = CreateComponent<IProbe>(manager, "common_probe_b.dll");
  ASSERT_TRUE(a1 && a2 && b);
  EXPECT_NE(a1, a2) << "every call makes a new object";
  EXPECT_EQ(a1->Init(), 1);
  EXPECT_STREQ(a1->Name(), "a");
  EXPECT_STREQ(b->Name(), "b");
  EXPECT_EQ(manager.ModuleCount(), 2u);
  a1->Release();
  a2->Release();
  b->Release();

  EXPECT_EQ(manager.CallDllFunction("common_probe_a.dll", "NoSuchExport"), nullptr);
  EXPECT_EQ(capture.Text(), "[Error]|CDyncDllManager::CallDllFunction查找函数失败：common_probe_a.dll没有函数NoSuchExport\n");
}

TEST_F(DyncDllManagerTest, ClassObjectsComeFromTheModulesOwnFactory) {
  CDyncDllManager manager;
  platform::IUnknown* object = nullptr;
  ASSERT_TRUE(manager.CallDllGetClassObject("common_probe_a.dll", CLSID_Probe, platform::IID_IUnknown,
                                            reinterpret_cast<void**>(&object)));
  ASSERT_NE(object, nullptr);
  auto live_factories = Export<int (*)()>(manager.LoadDll("common_probe_a.dll"), "ProbeLiveFactories");
  EXPECT_EQ(live_factories(), 0) << "the class factory is released after use";
  EXPECT_EQ(object->Release(), 0u);

  // Unknown class and unknown interface fail with a null object.
  const platform::CLSID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  void* none = &manager;
  EXPECT_FALSE(manager.CallDllGetClassObject("common_probe_a.dll", other, platform::IID_IUnknown, &none));
  EXPECT_EQ(none, nullptr);
  none = &manager;
  EXPECT_FALSE(manager.CallDllGetClassObject("common_probe_a.dll", CLSID_Probe, platform::IID_IStream, &none));
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(live_factories(), 0);
  EXPECT_EQ(capture.Text(), "");

  // A library without a class factory.
  EXPECT_FALSE(manager.CallDllGetClassObject("libsuite-platform.so", CLSID_Probe, platform::IID_IUnknown, &none));
  EXPECT_EQ(capture.Text(), "[Error]|CDyncDllManager::CallDllFunction查找函数失败：libsuite-platform.so没有函数DllGetClassObject\n");
}

// Each library links its own copy of the foundation, so each has its own log writer with its
// own settings, created on the library's first line.
TEST_F(DyncDllManagerTest, EachLibraryHasItsOwnLogWriter) {
  ScopedManualClock clock;
  clock->SetLocal(Local(2026, 3, 1, 10));
  CDyncDllManager manager;
  IProbe* a = CreateComponent<IProbe>(manager, "common_probe_a.dll");
  IProbe* b = CreateComponent<IProbe>(manager, "common_probe_b.dll");
  ASSERT_TRUE(a && b);
  CLogWriter& mine = CLogWriter::Instance();
  EXPECT_NE(a->LogWriterAddress(), b->LogWriterAddress());
  EXPECT_NE(a->LogWriterAddress(), &mine);
  EXPECT_NE(b->LogWriterAddress(), &mine);

  a->SetLogMask(0x7F);
  EXPECT_EQ(a->LogMask(), 0x7Fu);
  EXPECT_EQ(b->LogMask(), 39u);
  EXPECT_EQ(mine.LevelMask(), 39u);

  // A fresh writer uses the per-program folder under the data folder.
  const std::string prog = platform::ProgramFileName();
  const std::string folder = platform::AppDataFolder() + "/" + prog + "/Logs/";
  char got[1024];
  a->LogFolder(got, sizeof got);
  EXPECT_EQ(std::string(got), folder);
  const std::string file = folder + prog + "20260301.log";
  platform::DeleteFile(file);
  a->LogSay("from a");
  b->LogSay("from b");
  std::string text;
  ASSERT_TRUE(ReadText(file, text));
  std::vector<std::string> lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("[Say]|from a"), std::string::npos);
  EXPECT_NE(lines[1].find("[Say]|from b"), std::string::npos);

  // Asked for, each line names the library it comes from; the program's own lines name the
  // program. One file holds all three, so the name is all that tells them apart.
  a->SetLogPrefixes(CLogWriter::kPrefixModule);
  b->SetLogPrefixes(CLogWriter::kPrefixModule);
  mine.SetPrefixes(CLogWriter::kPrefixModule);
  mine.SetOutputs(CLogWriter::kOutputFile);
  mine.SetLogFolder(folder);
  a->LogSay("again a");
  b->LogSay("again b");
  LOG_WRITE(LOG_LEVEL_SAY, "from the program\n");
  ASSERT_TRUE(ReadText(file, text));
  lines = SplitLines(text);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "[common_probe_a.so]|[Say]|again a");
  EXPECT_EQ(lines[3], "[common_probe_b.so]|[Say]|again b");
  EXPECT_EQ(lines[4], "[" + prog + "]|[Say]|from the program");
  a->Release();
  b->Release();
}

}  // namespace
