// The updater as the version check starts it on a machine without a display: the real
// program, its five arguments, the settings in its environment, and the console stand-in for
// its window answering. The window itself is driven in PatchlingWindow_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/base/paths.h"
#include "platform/base/process_handle.h"
#include "platform/base/signature.h"
#include "tools/patchling/tests/PatchlingFixture.h"

namespace fs = std::filesystem;
using patchling_test::Item;
using patchling_test::MakeZip;
using patchling_test::PatchlingTest;

namespace {

class PatchlingProgramTest : public PatchlingTest {
 protected:
  void SetUp() override {
    PatchlingTest::SetUp();
    m_env.Set("SUITE_APPDATA", m_root + "/appdata");
    m_env.Set("SUITE_UPDATE_PUBLISHER_KEY", m_settings.publisher_key_path);
    m_env.Unset("SUITE_UPDATE_ANSWER");
    m_env.Unset("DISPLAY");
  }

  // Runs Patchling with `args` (the five when empty); its exit code.
  int RunPatchling(std::vector<std::string> args = {}) {
    if (args.empty()) args = {"1.0.0.5", "1.0.1.0", m_root + "/manifest.xml", m_install, m_program};
    testing_support::ChildProcess patchling(std::string(SUITE_BIN_DIR) + "/Patchling", args, m_root + "/out.txt",
                                            m_root + "/err.txt");
    return patchling.Wait(30000);
  }
  std::string Out() const { return testing_support::ReadFileText(m_root + "/out.txt"); }
  std::string Err() const { return testing_support::ReadFileText(m_root + "/err.txt"); }

  // The whole update from 1.0.0.5 to 1.0.1.0: a nested manifest with a package and a file, a
  // setup program, and a new desktop program.
  void ServeRelease() {
    std::string program;
    ASSERT_TRUE(platform::ReadFileBytes(m_program, program));
    m_new_program = program + "\n1.0.1.0";  // still runs: trailing bytes are not loaded
    m_server.Put("/1.0.0.6/effects.zip", MakeZip({{"Effect\\灯光\\01暖光.efc", "warm light"},
                                                  {"Resource/Blue.rdb", "blue skin"},
                                                  {"tools/helper", "#!/bin/sh\n", 0100755}}));
    m_server.Put("/1.0.0.7/filters.xml", "<filters/>");
    m_server.Put("/1.0.0.8/manifest.xml", Manifest({{"zip", "1.0.0.6", "/1.0.0.6/effects.zip", "新的灯光"},
                                                     {"normal", "1.0.0.7", "/1.0.0.7/filters.xml", "播放规则"}}));
    m_server.Put("/1.0.0.9/setup.sh", "#!/bin/sh\necho set up > setup-ran.txt\n");
    m_server.Put("/1.0.1.0/Lumaview", m_new_program);
    WriteSignedManifest(m_root + "/manifest.xml", Manifest({{"xml", "1.0.0.8", "/1.0.0.8/manifest.xml", "效果包"},
                                                           {"cab", "1.0.0.9", "/1.0.0.9/setup.sh", "设置"},
                                                           {"normal", "1.0.1.0", "/1.0.1.0/Lumaview", "新版本"},
                                                           {"normal", "1.0.2.0", "/1.0.2.0/Lumaview", "later"}}));
  }

  std::string m_new_program;
};

}  // namespace

TEST_F(PatchlingProgramTest, WholeUpdateFrom1_0_0_5To1_0_1_0) {
  ServeRelease();
  m_env.Set("SUITE_UPDATE_ANSWER", "update");
  ASSERT_EQ(RunPatchling(), 0) << Err();
  const std::string out = Out();
  EXPECT_NE(out.find("更新内容:\n1.0.0.8    效果包\n1.0.0.9    设置\n1.0.1.0    新版本\n"), std::string::npos) << out;
  EXPECT_NE(out.find("状态: 获取更新文件列表"), std::string::npos) << out;
  EXPECT_NE(out.find("状态: 正在解压文件"), std::string::npos) << out;
  EXPECT_EQ(out.rfind("状态: "), out.find("状态: 更新完成")) << out;

  EXPECT_EQ(Installed("Effect/灯光/01暖光.efc"), "warm light");
  EXPECT_EQ(Installed("Resource/Blue.rdb"), "blue skin");
  EXPECT_EQ(Installed("filters.xml"), "<filters/>");
  EXPECT_EQ(Installed("setup-ran.txt"), "set up\n");
  EXPECT_EQ(Installed("Lumaview"), m_new_program);
  EXPECT_EQ(fs::status(m_install + "tools/helper").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(m_install + "filters.xml").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(RegistryVersion(), "1.0.1.0");
  EXPECT_EQ(m_server.RequestCount("/1.0.2.0/Lumaview"), 0);

  // The old program was ended; the new one runs.
  EXPECT_FALSE(m_children.front()->Running());
  ASSERT_TRUE(testing_support::WaitFor([&] { return ProgramStarts().size() == 2; }, 5000));
  platform::ProcessHandle restarted = platform::ProcessHandle::Open(ProgramStarts()[1]);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(restarted.ExePath(), m_program);
}

TEST_F(PatchlingProgramTest, WithoutTheUsersSayNothingChanges) {
  ServeRelease();
  ASSERT_EQ(RunPatchling(), 0) << Err();
  EXPECT_NE(Out().find("1.0.0.9    设置"), std::string::npos) << Out();
  EXPECT_EQ(Out().find("状态: "), std::string::npos) << Out();
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(m_children.front()->Running());
  EXPECT_EQ(RegistryVersion(), "");
}

TEST_F(PatchlingProgramTest, TheShippedPublisherKeyIsUsedUnlessTheSettingReplacesIt) {
  std::string error;
  EXPECT_TRUE(platform::SignatureKey::FromPemFile(std::string(SUITE_BIN_DIR) + "/Resource/Patchling/publisher.pem", &error))
      << error;
  ServeRelease();
  m_env.Unset("SUITE_UPDATE_PUBLISHER_KEY");
  m_env.Set("SUITE_UPDATE_ANSWER", "update");
  // A failed update ends with a status that says so.
  ASSERT_EQ(RunPatchling(), 1) << Err();
  // The test's manifest is not signed by the suite's publisher: nothing is listed, fetched or
  // ended.
  EXPECT_NE(Out().find("状态: 更新失败"), std::string::npos) << Out();
  EXPECT_NE(Err().find("the manifest's signature is not the publisher's"), std::string::npos) << Err();
  EXPECT_EQ(Out().find("1.0.0.9    设置"), std::string::npos) << Out();
  EXPECT_TRUE(m_server.Requests().empty());
  EXPECT_TRUE(m_children.front()->Running());
  EXPECT_EQ(Installed("filters.xml"), "<missing>");
  EXPECT_EQ(RegistryVersion(), "");
}

TEST_F(PatchlingProgramTest, WrongArgumentCountEndsWithMinusOne) {
  EXPECT_EQ(RunPatchling({"1.0.0.5", "1.0.1.0"}) & 0xFF, 255);
  EXPECT_NE(Err().find("Patchling param count failed:3"), std::string::npos) << Err();
  EXPECT_TRUE(m_children.front()->Running());
}
