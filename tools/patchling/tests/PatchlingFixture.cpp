#include "tools/patchling/tests/PatchlingFixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/paths.h"
#include "platform/base/signature.h"
#include "platform/base/process.h"
#include "platform/base/process_handle.h"
#include "platform/registry/registry.h"
#include "tools/procscan/InUseList.h"

namespace fs = std::filesystem;

namespace patchling_test {

void PatchlingTest::SetUp() {
  ASSERT_TRUE(m_server.Start());
  m_root = platform::CreatePrivateTempFolder("patchling-test-");
  ASSERT_FALSE(m_root.empty());
  m_install = m_root + "/install/";
  m_program = m_install + "Lumaview";
  fs::create_directories(m_install);
  // Both paths point into m_root, which TearDown removes.
  m_env.Set("SUITE_REGISTRY_DIR", m_root + "/registry");
  m_env.Set("SUITE_FAKE_PROGRAM_LOG", m_root + "/program.log");
  ASSERT_TRUE(platform::WriteFileAtomic(m_root + "/publisher.pem", m_server.PublisherKeyPem()));
  m_settings.publisher_key_path = m_root + "/publisher.pem";
  // The process id and the test name keep the names apart between tests and between test processes
  // running at the same time.
  const std::string unique = std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  m_settings.in_use = {"patchling-test-mutex-" + unique, "patchling-test-list-" + unique};
  // With at least 1000 bytes per second over 1 second, a stalled test server fails within about a
  // second.
  m_settings.download.connect_timeout_s = 2;
  m_settings.download.low_speed_bytes_per_s = 1000;
  m_settings.download.low_speed_time_s = 1;
  m_settings.progress_period_ms = 0;
  m_in_use_block = platform::NamedFileMapping::Create(m_settings.in_use.memory, kInUseBlockBytes);
  ASSERT_TRUE(m_in_use_block);
  // Starts each test with an empty, zero-filled in-use list.
  SetInUseList(u"");
  StartProgram(m_program);
}

void PatchlingTest::TearDown() {
  m_children.clear();
  // Stand-ins the updater started again are not the fixture's children, and one may not have
  // written its log line yet: every process running a program from this test's folder is ended
  // (it would otherwise hold the test's output open until it gives up by itself).
  for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
    // The prefix includes the trailing "/", so a sibling folder whose name starts the same way is
    // not matched. The path is checked again on the opened handle in case the pid now belongs to
    // another process.
    if (entry.exe_path.rfind(m_root + "/", 0) != 0) continue;
    platform::ProcessHandle handle = platform::ProcessHandle::Open(entry.pid);
    if (handle && handle.ExePath().rfind(m_root + "/", 0) == 0) handle.Terminate();
  }
  fs::remove_all(m_root);
}

std::string PatchlingTest::Manifest(const std::vector<Item>& items, const std::string& version) const {
  std::string published = version;
  if (published.empty()) {
    UpdateVersion highest = UpdateVersion::Parse("1.0.1.0");
    if (!items.empty()) highest = {};
    for (const Item& item : items) highest = std::max(highest, UpdateVersion::Parse(item.version));
    published = highest.ToString();
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<updater version=\"" + published + "\">\n";
  for (const Item& item : items) {
    // A set `listed` lets a test list a digest that does not match what the server serves.
    const std::string listed = item.listed ? *item.listed : m_server.ContentOf(item.path).value_or("");
    // The server's Base() goes into "server" and the item's path into "url", so the updater
    // downloads from Base() + path.
    xml += "  <files type=\"" + item.type + "\" server=\"" + m_server.Base() + "\" version=\"" + item.version +
           "\"><file url=\"" + item.path + "\" sha256=\"" + platform::Sha256Hex(listed) + "\"/>";
    if (!item.description.empty()) xml += "<description><text>" + item.description + "</text></description>";
    xml += "</files>\n";
  }
  return xml + "</updater>\n";
}

// EXPECT rather than ASSERT: a failed write is reported and the caller still goes on.
void PatchlingTest::WriteSignedManifest(const std::string& path, const std::string& text) const {
  EXPECT_TRUE(platform::WriteFileAtomic(path, text));
  EXPECT_TRUE(platform::WriteFileAtomic(path + ".sig", m_server.Sign(text)));
}

std::unique_ptr<patchling::CPatchling> PatchlingTest::Updater(const std::vector<Item>& items,
                                                              const std::string& current, const std::string& target,
                                                              patchling::IPatchlingView* view) {
  const std::string manifest = m_root + "/manifest.xml";
  WriteSignedManifest(manifest, Manifest(items));
  // Program name plus five arguments, the count main requires.
  const char* argv[] = {"Patchling", current.c_str(), target.c_str(), manifest.c_str(), m_install.c_str(),
                        m_program.c_str()};
  auto args = patchling::PatchlingArgs::FromArgv(6, argv);
  return std::make_unique<patchling::CPatchling>(*args, m_settings, view ? *view : m_view);
}

std::unique_ptr<patchling::CPatchling> PatchlingTest::Run(const std::vector<Item>& items, const std::string& current,
                                                          const std::string& target) {
  auto updater = Updater(items, current, target);
  EXPECT_TRUE(updater->Prepare());
  EXPECT_TRUE(updater->Start());
  // Waits at most 20 seconds for the update to end.
  EXPECT_TRUE(updater->WaitFinished(20000));
  return updater;
}

testing_support::ChildProcess& PatchlingTest::StartProgram(const std::string& path) {
  if (!fs::exists(path)) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(std::string(SUITE_TEST_BIN_DIR) + "/patchling_desktop_stand_in", path);
  }
  // Counting log lines before the start and waiting for one more ties the wait to this start; the
  // wait gives up after 5 seconds.
  const std::size_t before = ProgramStarts().size();
  m_children.push_back(std::make_unique<testing_support::ChildProcess>(path, std::vector<std::string>{}));
  EXPECT_TRUE(testing_support::WaitFor([&] { return ProgramStarts().size() > before; }, 5000));
  return *m_children.back();
}

std::vector<int> PatchlingTest::ProgramStarts() const {
  std::vector<int> pids;
  std::istringstream in(testing_support::ReadFileText(m_root + "/program.log"));
  std::string word;
  int pid = 0;
  while (in >> word >> pid) pids.push_back(pid);
  return pids;
}

void PatchlingTest::SetInUseList(const std::u16string& text) {
  ASSERT_TRUE(WithInUseBlock(m_settings.in_use, [&](uint8_t* block) {
    // The whole block is zeroed first, and at most kInUseBlockUnits - 1 units are copied, so the
    // text always ends in a zero unit. Units are stored low byte first: u"A" becomes 0x41 0x00.
    std::fill(block, block + kInUseBlockBytes, 0);
    for (std::size_t i = 0; i < text.size() && i < kInUseBlockUnits - 1; ++i) {
      block[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
      block[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
    return true;
  }));
}

std::string PatchlingTest::RegistryVersion() const {
  platform::HKEY key = nullptr;
  // An unopenable key gives ""; a failed query also leaves `version` empty.
  if (platform::RegOpenKeyEx(platform::HKEY_CURRENT_USER, patchling::kSuiteKey, 0, platform::KEY_READ, &key) !=
      platform::ERROR_SUCCESS)
    return {};
  std::string version;
  platform::RegQueryStringValue(key, patchling::kVersionValue, &version);
  platform::RegCloseKey(key);
  return version;
}

std::string PatchlingTest::Installed(const std::string& name) const {
  std::string out;
  return platform::ReadFileBytes(m_install + name, out) ? out : "<missing>";
}

}  // namespace patchling_test
