/*
 * Tests DownloadToFile and DownloadToMemory against a local UpdateServer. Each test fills the
 * server with paths that give whole, chunked, stalling or redirecting answers. Every fixture
 * download goes to the same file in a private temporary folder and records each (received, total)
 * progress call. The test then checks the result fields, the file contents and, on failure, that
 * no file is left behind. Short connect and low-speed times in SetUp keep the failing cases quick.
 */
#include "tools/patchling/UpdateDownload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/base/paths.h"
#include "tools/patchling/tests/UpdateServer.h"

namespace fs = std::filesystem;
using patchling_test::UpdateServer;

namespace {

class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_server.Start());
    m_dir = platform::CreatePrivateTempFolder("patchling-download-");
    m_settings.connect_timeout_s = 2;
    // One second below the speed limit is enough to end a transfer, which keeps the stall test
    // well under its five-second bound.
    m_settings.low_speed_time_s = 1;
  }
  void TearDown() override { fs::remove_all(m_dir); }

  DownloadResult Get(const std::string& path, const std::atomic<bool>* cancel = nullptr) {
    // Cleared on each call, so a test that downloads several times sees only the last call's
    // progress.
    m_progress.clear();
    // Always targets m_dir + "/file", so every call replaces or removes the previous call's file.
    return DownloadToFile(m_server.Base() + path, m_dir + "/file", m_settings,
                          [this](int64_t received, int64_t total) { m_progress.emplace_back(received, total); },
                          cancel);
  }
  std::string File() {
    std::string out;
    return platform::ReadFileBytes(m_dir + "/file", out) ? out : "<missing>";
  }

  UpdateServer m_server;
  std::string m_dir;
  DownloadSettings m_settings;
  std::vector<std::pair<int64_t, int64_t>> m_progress;
};

}  // namespace

TEST_F(UpdateDownloadTest, WholeFileWithProgressAgainstTheAnnouncedTotal) {
  const std::string content(300000, 'p');
  m_server.Put("/suite/Lumaview", content);
  const DownloadResult result = Get("/suite/Lumaview");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.http_status, 200);
  EXPECT_EQ(File(), content);
  ASSERT_FALSE(m_progress.empty());
  // The last progress call reports the full length against the announced total.
  EXPECT_EQ(m_progress.back(), (std::pair<int64_t, int64_t>(300000, 300000)));
}

TEST_F(UpdateDownloadTest, AnAnswerOtherThan200FailsAndLeavesNoFile) {
  const DownloadResult result = Get("/missing.zip");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.http_status, 404);
  // The error text is compared exactly, and the status is kept even though the download failed.
  EXPECT_EQ(result.error, "the server answered 404");
  EXPECT_FALSE(fs::exists(m_dir + "/file"));
}

// A redirect to another http path is followed. A redirect to file: or ftp:, or a direct URL with
// any scheme other than http or https, must fail without creating the file.
TEST_F(UpdateDownloadTest, OnlyHttpAndHttpsAlsoOnRedirects) {
  m_server.Put("/real.zip", "real");
  m_server.Redirect("/moved.zip", "/real.zip");
  m_server.Redirect("/to-file", "file:///etc/hostname");
  m_server.Redirect("/to-ftp", "ftp://127.0.0.1:1/x");
  DownloadResult result = Get("/moved.zip");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(File(), "real");
  for (const char* path : {"/to-file", "/to-ftp"}) {
    result = Get(path);
    EXPECT_FALSE(result.ok) << path;
    EXPECT_FALSE(fs::exists(m_dir + "/file")) << path;
  }
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1:1/x", "gopher://127.0.0.1:1/"}) {
    // Both the progress callback and the cancel flag are passed as null here.
    result = DownloadToFile(url, m_dir + "/file", m_settings, nullptr, nullptr);
    EXPECT_FALSE(result.ok) << url;
    EXPECT_FALSE(fs::exists(m_dir + "/file")) << url;
  }
}

TEST_F(UpdateDownloadTest, UnknownTotalIsReportedAsZero) {
  m_server.PutChunked("/chunked.zip", std::string(5000, 'c'), 0);
  const DownloadResult result = Get("/chunked.zip");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(File(), std::string(5000, 'c'));
  // A chunked answer announces no length, so every progress call must report a total of 0.
  for (const auto& [received, total] : m_progress) EXPECT_EQ(total, 0);
}

// libcurl judges the speed over a window of several seconds, so the first bytes are kept few and
// the limit above them: the stall then shows at once.
TEST_F(UpdateDownloadTest, AStalledServerEndsTheDownloadWithinTheLowSpeedLimit) {
  m_settings.low_speed_bytes_per_s = 1000;
  m_server.PutStalling("/stall.zip", std::string(100000, 's'), 100);
  const auto start = std::chrono::steady_clock::now();
  const DownloadResult result = Get("/stall.zip");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("too slow"), std::string::npos) << result.error;
  // The bound leaves room above the one-second low-speed time set in SetUp.
  EXPECT_LT(seconds, 5.0);
  EXPECT_FALSE(fs::exists(m_dir + "/file"));
}

// A file may not grow past its limit, whether the server announces its length or streams
// without one; what stays within it arrives whole.
TEST_F(UpdateDownloadTest, DownloadsStopAtTheirSizeLimit) {
  // The default settings use kMaxDownloadBytes as the file limit.
  EXPECT_EQ(DownloadSettings{}.max_file_bytes, kMaxDownloadBytes);
  m_settings.max_file_bytes = 1000;
  // A body of exactly 1000 bytes must pass a 1000-byte limit, so the limit itself is allowed.
  m_server.Put("/fits.zip", std::string(1000, 'f'));
  m_server.Put("/announced.zip", std::string(5000, 'a'));
  m_server.PutChunked("/stream.zip", std::string(5000, 's'), 0);
  DownloadResult result = Get("/fits.zip");
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(File(), std::string(1000, 'f'));
  // One path announces 5000 bytes up front and the other streams them chunked; both must fail with
  // the limit in the message and leave no file.
  for (const char* path : {"/announced.zip", "/stream.zip"}) {
    SCOPED_TRACE(path);
    result = Get(path);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("larger than 1000 bytes"), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(m_dir + "/file"));
  }
}

TEST_F(UpdateDownloadTest, CancelEndsTheTransfer) {
  m_server.PutStalling("/stall.zip", std::string(100000, 's'), 30000);
  // The flag is already set before the call, so the download must end as "cancelled" even though
  // the server would hold the transfer open.
  std::atomic<bool> cancel{true};
  const DownloadResult result = Get("/stall.zip", &cancel);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "cancelled");
}

TEST_F(UpdateDownloadTest, MemoryDownloadsHaveALimitAndNoServerFailsQuickly) {
  m_server.Put("/small.sig", std::string(64, 's'));
  m_server.Put("/big.sig", std::string(2000, 'b'));
  std::string out;
  EXPECT_TRUE(DownloadToMemory(m_server.Base() + "/small.sig", 1024, m_settings, &out, nullptr).ok);
  EXPECT_EQ(out, std::string(64, 's'));
  // 64 bytes fit the 1024-byte limit and 2000 do not. On that failure the output string is
  // emptied, so the 64 bytes from the earlier call are gone.
  const DownloadResult big = DownloadToMemory(m_server.Base() + "/big.sig", 1024, m_settings, &out, nullptr);
  EXPECT_FALSE(big.ok);
  EXPECT_NE(big.error.find("larger than 1024"), std::string::npos) << big.error;
  EXPECT_TRUE(out.empty());
  // Port 9 (discard) has no listener here: refused at once.
  EXPECT_FALSE(DownloadToMemory("http://127.0.0.1:9/x", 1024, m_settings, &out, nullptr).ok);
}
