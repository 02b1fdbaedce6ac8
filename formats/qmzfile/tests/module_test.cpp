// The library as the core engine uses it: loaded by file name, exports bound by name. Each
// test loads its own copy of the module, so the handle counter starts from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_test_util.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"

using namespace qmztest;
using namespace platform;

namespace {

// Holds function pointers for all thirteen exports. Each is filled by name from the loaded copy
// and stays null until bound.
struct Exports {
  PFN_QMZ_Close Close = nullptr;
  PFN_QMZ_DecodeFile DecodeFile = nullptr;
  PFN_QMZ_EncodeBuffer2File EncodeBuffer2File = nullptr;
  PFN_QMZ_EncodeFile EncodeFile = nullptr;
  PFN_QMZ_GdiLoad GdiLoad = nullptr;
  PFN_QMZ_GetAudioChannel GetAudioChannel = nullptr;
  PFN_QMZ_GetFileInfo GetFileInfo = nullptr;
  PFN_QMZ_LoadFromFile LoadFromFile = nullptr;
  PFN_QMZ_ModifyFileInfo ModifyFileInfo = nullptr;
  PFN_QMZ_QueryInterface QueryInterface = nullptr;
  PFN_QMZ_Read Read = nullptr;
  PFN_QMZ_SaveToWMAFile SaveToWMAFile = nullptr;
  PFN_QMZ_Write Write = nullptr;
};

template <typename Fn>
void Bind(ModuleHandle module, const char* name, Fn& fn) {
  // Casts the looked-up symbol to the field's pointer type. EXPECT rather than ASSERT lets every
  // missing export be reported by name in one run, with its field left null.
  fn = reinterpret_cast<Fn>(GetProcAddress(module, name));
  EXPECT_NE(fn, nullptr) << name;
}

class QmzModule : public QmzTest {
 protected:
  void SetUp() override {
    QmzTest::SetUp();
    // A copy under the library's own file name, loaded by the name the engine uses.
    std::string folder = PathOf("bin");
    ASSERT_TRUE(CreateDirectories(folder));
    // The copy sits in a bin folder under the test's own directory, so each test loads a fresh
    // instance and TearDown's folder removal deletes it.
    std::filesystem::copy_file(std::string(SUITE_BIN_DIR) + "/QMZFile.so", folder + "/QMZFile.so");
    m_module = LoadLibrary(folder + "/" + MapModuleName(kQmzFileModuleName));
    ASSERT_NE(m_module, nullptr);
    Bind(m_module, "QMZ_Close", m.Close);
    Bind(m_module, "QMZ_DecodeFile", m.DecodeFile);
    Bind(m_module, "QMZ_EncodeBuffer2File", m.EncodeBuffer2File);
    Bind(m_module, "QMZ_EncodeFile", m.EncodeFile);
    Bind(m_module, "QMZ_GdiLoad", m.GdiLoad);
    Bind(m_module, "QMZ_GetAudioChannel", m.GetAudioChannel);
    Bind(m_module, "QMZ_GetFileInfo", m.GetFileInfo);
    Bind(m_module, "QMZ_LoadFromFile", m.LoadFromFile);
    Bind(m_module, "QMZ_ModifyFileInfo", m.ModifyFileInfo);
    Bind(m_module, "QMZ_QueryInterface", m.QueryInterface);
    Bind(m_module, "QMZ_Read", m.Read);
    Bind(m_module, "QMZ_SaveToWMAFile", m.SaveToWMAFile);
    Bind(m_module, "QMZ_Write", m.Write);
    // The copy is a separate instance from the library this test program links.
    ASSERT_NE(reinterpret_cast<void*>(m.LoadFromFile), reinterpret_cast<void*>(&QMZ_LoadFromFile));
  }
  void TearDown() override {
    // Skipped when a test has already unloaded the module and cleared m_module.
    if (m_module) FreeLibrary(m_module);
    QmzTest::TearDown();
  }

  std::string Song(const char* name = "song.qmz") {
    std::string path = PathOf(name);
    std::string payload = MakePayload(300);
    // Writes attribute "1" with empty codes, and a 300-byte payload that is longer than the
    // 128-byte scrambled head.
    EXPECT_TRUE(m.EncodeBuffer2File(payload.data(), 300, path.c_str(), "t", "t", "1", "", ""));
    return path;
  }

  ModuleHandle m_module = nullptr;
  Exports m;
};

// Counts the process's open descriptors through /proc, so the files held by open handles show up
// as a difference.
std::size_t OpenDescriptors() { return ListDirectory("/proc/self/fd").size(); }

}  // namespace

TEST_F(QmzModule, TheUsualSequenceThroughBoundExports) {
  std::string path = Song();
  int handle = m.LoadFromFile(path.c_str());
  ASSERT_NE(handle, 0);
  void* out = nullptr;
  ASSERT_TRUE(m.QueryInterface(handle, IID_IStream, &out));
  auto* stream = static_cast<IStream*>(out);
  std::string head(300, '\0');
  ULONG got = 0;
  EXPECT_EQ(stream->Read(head.data(), 300, &got), S_OK);
  EXPECT_EQ(head, MakePayload(300));
  char channel[kQmzAttributeBufferBytes];
  EXPECT_TRUE(m.GetAudioChannel(handle, channel));
  EXPECT_STREQ(channel, "1");
  // The count reaches 0 without destroying the stream because the handle still owns it; Close
  // follows.
  EXPECT_EQ(stream->Release(), 0u);
  EXPECT_TRUE(m.Close(handle));
  EXPECT_EQ(m.GdiLoad(), 0);
}

TEST_F(QmzModule, HandlesCountFromOneAndAreNeverReused) {
  std::string path = Song();
  int first = m.LoadFromFile(path.c_str());
  EXPECT_EQ(first, 1);
  EXPECT_TRUE(m.Close(first));
  EXPECT_EQ(m.LoadFromFile(path.c_str()), 2);
  EXPECT_EQ(m.LoadFromFile(path.c_str()), 3);
  // A failed open takes no number; a closed number stays closed.
  EXPECT_EQ(m.LoadFromFile(PathOf("missing.qmz").c_str()), 0);
  EXPECT_EQ(m.LoadFromFile(path.c_str()), 4);
  EXPECT_FALSE(m.Close(first));
  char channel[kQmzAttributeBufferBytes];
  EXPECT_FALSE(m.GetAudioChannel(first, channel));
  for (int h : {2, 3, 4}) EXPECT_TRUE(m.Close(h));
}

TEST_F(QmzModule, UnloadClosesWhatIsStillOpen) {
  std::string path = Song();
  const std::size_t before = OpenDescriptors();
  for (int i = 0; i < 3; ++i) ASSERT_NE(m.LoadFromFile(path.c_str()), 0);
  // Each open handle keeps one descriptor open.
  EXPECT_EQ(OpenDescriptors(), before + 3);
  // Unloading the module must close the three handles left open. m_module is cleared so that
  // TearDown does not free the module a second time.
  ASSERT_TRUE(FreeLibrary(m_module));
  m_module = nullptr;
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(QmzModule, ConcurrentCallersGetDistinctHandles) {
  std::string path = Song();
  constexpr int kThreads = 4, kOpens = 50;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kOpens; ++i) {
        int h = m.LoadFromFile(path.c_str());
        seen[t].push_back(h);
        char text[kQmzTextBufferBytes];
        uint32_t n = 0;
        // Each open handle reads 200 bytes and the first text before it is closed, so opens, reads
        // and closes overlap between threads.
        if (h && m.Read(h, text, 200, &n) && n == 200 && m.GetFileInfo(h, text, nullptr, nullptr, nullptr, nullptr))
          m.Close(h);
        else
          seen[t].push_back(-1);  // marks a failed call
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int> all;
  for (auto& v : seen) all.insert(v.begin(), v.end());
  // A failed call adds -1 to the set, so these three checks together require 200 distinct handles
  // running from 1 to 200 with no failure.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kOpens));
  EXPECT_EQ(*all.begin(), 1);
  EXPECT_EQ(*all.rbegin(), kThreads * kOpens);
}
