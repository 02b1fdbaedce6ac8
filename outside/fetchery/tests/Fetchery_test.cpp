/*
 * Runs the download library end to end against a local HTTP server. Each test registers handlers,
 * starts the server and adds tasks, then checks the callback events, the resulting file and any
 * part files left behind. A Recorder passed as the callback context collects one task's events and
 * lets the test block until its COMPLETE or FAILED. The fixture gives each test its own temporary
 * folder and short time-outs. Its TearDown releases slow handlers, destroys the library and
 * restores the default time-outs, so the next test starts the library again.
 */
#include "outside/fetchery/Fetchery.h"

#include <gtest/gtest.h>
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/LocalHttpServer.h"

namespace {

using namespace std::chrono_literals;

// The arguments of one callback, without the context.
struct Event {
  int status;
  int task;
  int64_t a;
  int64_t b;
};

// Collects what a task reports and lets the test wait for its last call.
class Recorder {
 public:
  // The context given to FetcheryAddDlTask is the Recorder itself.
  static void Callback(int status, int task, int64_t a, int64_t b, void* context) {
    static_cast<Recorder*>(context)->Add({status, task, a, b});
  }

  // Runs on a worker thread. holdMs keeps the call, and with it the task's callLock, busy for a
  // while, so a cancel is likely to arrive during a call. Once afterCancel is set, any further
  // call is counted as a breach.
  void Add(const Event& e) {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back(e);
    if (afterCancel) ++callsAfterCancel;
    if (holdMs) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    m_changed.notify_all();
  }

  // Waits for COMPLETE or FAILED; false after `timeout`.
  bool WaitEnd(std::chrono::milliseconds timeout = 10s) {
    std::unique_lock<std::mutex> g(m_lock);
    // Returns true at once if the final event has already arrived.
    return m_changed.wait_for(g, timeout, [this] { return EndedLocked(); });
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  // Needs at least one event; tests call it only after WaitEnd has succeeded.
  Event Last() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events.back();
  }
  int Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<int>(m_events.size());
  }

  std::atomic<bool> afterCancel{false};
  std::atomic<int> callsAfterCancel{0};
  // Set before the task is added, so the worker only reads it.
  int holdMs = 0;

 private:
  bool EndedLocked() const {
    return !m_events.empty() && (m_events.back().status == FETCHERY_COMPLETE || m_events.back().status == FETCHERY_FAILED);
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
};

// Test bytes that do not repeat every 256 bytes, so a resume at the wrong offset changes the
// content. For example, i = 0, 1, 2 give 0, 131 and 6, and i/251 shifts the sequence every 251
// bytes.
std::string Pattern(std::size_t bytes) {
  std::string s(bytes, '\0');
  for (std::size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
  return s;
}

// Whole file as bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FetcheryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "fetchery-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl becomes the new folder's name.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    m_dir = tmpl + "/";
    // 2 s to connect and a 1 s low-speed window keep the stall tests short.
    FetcherySetTimeouts(2000, 1000);
  }
  void TearDown() override {
    // Set first so slow handlers return false and their transfers end, which lets the workers and
    // the server stop.
    release = true;
    FetcheryDestroy();
    // Zeros restore the defaults for the next test.
    FetcherySetTimeouts(0, 0);
    http.Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  std::string File(const char* name) const { return m_dir + name; }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }

  // A body that trickles out in small pieces until the test lets it go.
  void ServeSlowly(const char* path, std::size_t bytes, std::chrono::milliseconds gap) {
    // The declared length is bytes, but each call sends at most 512 'x' bytes after the gap,
    // whatever offset is asked for. A released handler ends the response.
    http.server.Get(path, [this, bytes, gap](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(bytes, "application/octet-stream",
                               [this, gap](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (release) return false;
                                 std::this_thread::sleep_for(gap);
                                 std::string piece(std::min<size_t>(length, 512), 'x');
                                 sink.write(piece.data(), piece.size());
                                 (void)offset;
                                 return true;
                               });
    });
  }

  testing_support::LocalHttpServer http;
  std::atomic<bool> release{false};

 private:
  std::string m_dir;
};

TEST_F(FetcheryTest, DownloadReportsProgressAndRenamesWhenComplete) {
  // 300 KiB served with a known length, so every progress event carries the total in b.
  const std::string body = Pattern(300 * 1024);
  http.server.Get("/song.qmz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());
  ASSERT_NE(FetcheryInit(), 0);
  Recorder rec;
  const std::string file = File("song.qmz");
  int task = FetcheryAddDlTask(http.Url("/song.qmz").c_str(), file.c_str(), 0, &rec, Recorder::Callback, 0);
  ASSERT_NE(task, 0);
  ASSERT_TRUE(rec.WaitEnd());
  auto events = rec.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back().status, FETCHERY_COMPLETE);
  EXPECT_EQ(events.back().a, static_cast<int64_t>(body.size()));
  int64_t previous = 0;
  // Every event but the last must be progress for this task with a strictly growing count, and the
  // last progress must equal the size.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].status, FETCHERY_PROGRESS);
    EXPECT_EQ(events[i].task, task);
    EXPECT_GT(events[i].a, previous);
    EXPECT_EQ(events[i].b, static_cast<int64_t>(body.size()));
    previous = events[i].a;
  }
  EXPECT_EQ(previous, static_cast<int64_t>(body.size()));
  EXPECT_EQ(ReadAll(file), body);
  EXPECT_FALSE(Exists(file + ".part"));
}

TEST_F(FetcheryTest, FailuresLeaveNoFileAndSayWhy) {
  http.server.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  http.server.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  http.server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1:1/x");
  });
  ASSERT_TRUE(http.Start());
  struct Case {
    const char* path;
    int64_t status;
    int64_t code;
  };
  // 404 fails through the error status. Redirects to file and ftp are refused by the redirect
  // protocol list, so the reported status is the 302 of the last answer. The same local file is
  // reused, and no case may leave a file or part file.
  for (const Case& c : {Case{"/gone", 404, CURLE_HTTP_RETURNED_ERROR}, Case{"/to-file", 302, CURLE_UNSUPPORTED_PROTOCOL},
                        Case{"/to-ftp", 302, CURLE_UNSUPPORTED_PROTOCOL}}) {
    SCOPED_TRACE(c.path);
    Recorder rec;
    const std::string file = File("out.bin");
    ASSERT_NE(FetcheryAddDlTask(http.Url(c.path).c_str(), file.c_str(), 0, &rec, Recorder::Callback, 0), 0);
    ASSERT_TRUE(rec.WaitEnd());
    EXPECT_EQ(rec.Last().status, FETCHERY_FAILED);
    EXPECT_EQ(rec.Last().a, c.status);
    EXPECT_EQ(rec.Last().b, c.code);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(file + ".part"));
  }
  // Addresses of other schemes are refused at once.
  Recorder rec;
  for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "httpx://127.0.0.1/", "", "http://"}) {
    EXPECT_EQ(FetcheryAddDlTask(url, File("x").c_str(), 0, &rec, Recorder::Callback, 0), 0) << url;
  }
  // Add also returns 0 without a callback or without an address.
  EXPECT_EQ(FetcheryAddDlTask(http.Url("/gone").c_str(), File("x").c_str(), 0, &rec, nullptr, 0), 0);
  EXPECT_EQ(FetcheryAddDlTask(nullptr, File("x").c_str(), 0, &rec, Recorder::Callback, 0), 0);
}

TEST_F(FetcheryTest, MoreTasksThanWorkersAllFinish) {
  // Each file has its own size, 1000 + 517·i bytes, so a task that writes the wrong file or body
  // is caught.
  http.server.Get(R"(/file/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(Pattern(1000 + std::stoi(req.matches[1].str()) * 517), "application/octet-stream");
  });
  ASSERT_TRUE(http.Start());
  // Three times the worker count, so most tasks wait in the queue first.
  constexpr int kTasks = kFetcheryWorkers * 3;
  std::vector<std::unique_ptr<Recorder>> recs;
  std::vector<int> ids;
  for (int i = 0; i < kTasks; ++i) {
    recs.push_back(std::make_unique<Recorder>());
    const std::string file = File("") + "f" + std::to_string(i);
    int id = FetcheryAddDlTask(http.Url("/file/" + std::to_string(i)).c_str(), file.c_str(), 0, recs.back().get(),
                               Recorder::Callback, 0);
    ASSERT_NE(id, 0);
    for (int other : ids) EXPECT_NE(other, id);
    ids.push_back(id);
  }
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(recs[i]->WaitEnd()) << i;
    EXPECT_EQ(recs[i]->Last().status, FETCHERY_COMPLETE) << i;
    EXPECT_EQ(recs[i]->Last().task, ids[i]);
    EXPECT_EQ(ReadAll(File("") + "f" + std::to_string(i)), Pattern(1000 + i * 517)) << i;
  }
}

TEST_F(FetcheryTest, RedirectWithinHttpIsFollowed) {
  // A relative Location is followed within http.
  http.server.Get("/old", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new"); });
  http.server.Get("/new", [](const httplib::Request&, httplib::Response& res) { res.set_content("moved", "text/plain"); });
  ASSERT_TRUE(http.Start());
  Recorder rec;
  ASSERT_NE(FetcheryAddDlTask(http.Url("/old").c_str(), File("a.txt").c_str(), 0, &rec, Recorder::Callback, 0), 0);
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.Last().status, FETCHERY_COMPLETE);
  EXPECT_EQ(ReadAll(File("a.txt")), "moved");
}

TEST_F(FetcheryTest, StalledServerEndsTheTaskAtTheLowSpeedLimit) {
  http.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
    // Sends 3 bytes, then sleeps up to 5 s (100 × 50 ms) unless released, and ends the body short
    // of its 1000 declared bytes.
    res.set_content_provider(1000, "application/octet-stream", [this](size_t, size_t, httplib::DataSink& sink) {
      sink.write("abc", 3);
      for (int i = 0; i < 100 && !release; ++i) std::this_thread::sleep_for(50ms);
      return false;
    });
  });
  ASSERT_TRUE(http.Start());
  Recorder rec;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_NE(FetcheryAddDlTask(http.Url("/stall").c_str(), File("s.bin").c_str(), 0, &rec, Recorder::Callback, 0), 0);
  ASSERT_TRUE(rec.WaitEnd(8s));
  // The 1 s low-speed window set in SetUp must end the task well before the handler's 5 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(rec.Last().status, FETCHERY_FAILED);
  EXPECT_EQ(rec.Last().b, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(Exists(File("s.bin")));
  // The three bytes that came are kept for a later resume.
  EXPECT_EQ(ReadAll(File("s.bin.part")), "abc");
}

TEST_F(FetcheryTest, NoCallbackAfterCancelReturns) {
  // 1 MiB at 512 bytes every 5 ms takes about 10 s, far longer than a round.
  ServeSlowly("/slow", 1 << 20, 5ms);
  ASSERT_TRUE(http.Start());
  for (int round = 0; round < 3; ++round) {
    Recorder rec;
    rec.holdMs = 20;  // a callback is often running when the cancel comes
    int task = FetcheryAddDlTask(http.Url("/slow").c_str(), File("c.bin").c_str(), 0, &rec, Recorder::Callback, 0);
    ASSERT_NE(task, 0);
    // Waits for 2, then 3, then 4 events across the three rounds, so the cancel comes at different
    // points of the transfer.
    for (int i = 0; i < 200 && rec.Count() < 2 + round; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(rec.Count(), 1);
    EXPECT_EQ(FetcheryCancelTask(task), 1);
    // Set only after the cancel has returned, so any call from here on breaks the rule.
    rec.afterCancel = true;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.callsAfterCancel, 0);
    EXPECT_FALSE(Exists(File("c.bin")));
    // By now the worker has finished the aborted task and removed it from the map.
    EXPECT_EQ(FetcheryCancelTask(task), 0);  // no longer known
  }
  // An id that was never issued.
  EXPECT_EQ(FetcheryCancelTask(987654), 0);
}

// A callback may cancel its own task (the song page does when a row goes away).
TEST_F(FetcheryTest, CancelFromInsideTheCallback) {
  ServeSlowly("/slow", 1 << 20, 2ms);
  ASSERT_TRUE(http.Start());
  struct Self {
    std::atomic<int> task{0};
    std::atomic<int> calls{0};
  } self;
  // Cancels its own task inside its first call. The recursive callLock lets that call return, and
  // Call then sees the task cancelled and stops the transfer.
  auto callback = [](int, int task, int64_t, int64_t, void* context) {
    auto* s = static_cast<Self*>(context);
    ++s->calls;
    FetcheryCancelTask(task);
  };
  self.task = FetcheryAddDlTask(http.Url("/slow").c_str(), File("d.bin").c_str(), 0, &self, callback, 0);
  ASSERT_NE(self.task.load(), 0);
  for (int i = 0; i < 200 && self.calls == 0; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(200ms);
  // Exactly one call: no progress after the cancel and no final call.
  EXPECT_EQ(self.calls, 1);
}

TEST_F(FetcheryTest, InterruptedDownloadResumesWithARangeRequest) {
  const std::string body = Pattern(200 * 1024);
  std::atomic<int> requests{0};
  std::string rangeSeen;
  std::mutex rangeLock;
  http.server.Get("/big", [&](const httplib::Request& req, httplib::Response& res) {
    // The first request gets half the body, then the provider returns false, which cuts the
    // connection short of the declared length.
    if (++requests == 1) {
      // The connection dies half-way.
      res.set_content_provider(body.size(), "application/octet-stream",
                               [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (offset >= body.size() / 2) return false;
                                 size_t n = std::min(length, body.size() / 2 - offset);
                                 sink.write(body.data() + offset, n);
                                 return true;
                               });
      return;
    }
    {
      std::lock_guard<std::mutex> g(rangeLock);
      rangeSeen = req.get_header_value("Range");
    }
    res.set_content(body, "application/octet-stream");  // answers ranges with 206
  });
  ASSERT_TRUE(http.Start());
  const std::string file = File("big.bin");
  Recorder first;
  ASSERT_NE(FetcheryAddDlTask(http.Url("/big").c_str(), file.c_str(), 0, &first, Recorder::Callback, 0), 0);
  ASSERT_TRUE(first.WaitEnd());
  EXPECT_EQ(first.Last().status, FETCHERY_FAILED);
  EXPECT_FALSE(Exists(file));
  const std::string part = ReadAll(file + ".part");
  ASSERT_EQ(part.size(), body.size() / 2);
  // The part file records the address it belongs to.
  EXPECT_EQ(ReadAll(file + ".part.url"), http.Url("/big"));

  Recorder second;
  ASSERT_NE(FetcheryAddDlTask(http.Url("/big").c_str(), file.c_str(), 0, &second, Recorder::Callback, 0), 0);
  ASSERT_TRUE(second.WaitEnd());
  EXPECT_EQ(second.Last().status, FETCHERY_COMPLETE);
  {
    std::lock_guard<std::mutex> g(rangeLock);
    // The second request asks for everything after the 102400 bytes already kept.
    EXPECT_EQ(rangeSeen, "bytes=" + std::to_string(body.size() / 2) + "-");
  }
  EXPECT_EQ(ReadAll(file), body);
  EXPECT_FALSE(Exists(file + ".part"));
  EXPECT_FALSE(Exists(file + ".part.url"));
  // Progress of the resumed task counts the bytes it already had.
  auto events = second.Events();
  ASSERT_GE(events.size(), 2u);
  // The first progress event already includes the resumed half, and b is the whole size.
  EXPECT_GT(events.front().a, static_cast<int64_t>(body.size() / 2));
  EXPECT_EQ(events.front().b, static_cast<int64_t>(body.size()));
}

TEST_F(FetcheryTest, PartFileOfAnotherAddressIsNotContinued) {
  std::atomic<int> ranged{0};
  http.server.Get("/v2", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Range")) ++ranged;
    res.set_content("the second version of the file", "text/plain");
  });
  ASSERT_TRUE(http.Start());
  const std::string file = File("song.txt");
  // A part file recorded as coming from /v1, while the task fetches /v2.
  std::ofstream(file + ".part") << "half of the first";
  std::ofstream(file + ".part.url") << http.Url("/v1");
  Recorder rec;
  ASSERT_NE(FetcheryAddDlTask(http.Url("/v2").c_str(), file.c_str(), 0, &rec, Recorder::Callback, 0), 0);
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.Last().status, FETCHERY_COMPLETE);
  // The foreign part file was dropped before the request, so no range was asked for.
  EXPECT_EQ(ranged, 0);
  EXPECT_EQ(ReadAll(file), "the second version of the file");
  EXPECT_FALSE(Exists(file + ".part.url"));
}

TEST_F(FetcheryTest, PartFileLongerThanTheServerFileStartsOver) {
  http.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("fresh content", "text/plain");
  });
  ASSERT_TRUE(http.Start());
  const std::string file = File("small.txt");
  // 100 bytes are kept but the server's file has only 13, so the range is refused and the task
  // starts over.
  std::ofstream(file + ".part") << std::string(100, 'z');
  std::ofstream(file + ".part.url") << http.Url("/small");
  Recorder rec;
  ASSERT_NE(FetcheryAddDlTask(http.Url("/small").c_str(), file.c_str(), 0, &rec, Recorder::Callback, 0), 0);
  ASSERT_TRUE(rec.WaitEnd());
  EXPECT_EQ(rec.Last().status, FETCHERY_COMPLETE);
  EXPECT_EQ(ReadAll(file), "fresh content");
}

TEST_F(FetcheryTest, DestroyStopsEveryTaskAndTheLibraryStartsAgain) {
  ServeSlowly("/slow", 1 << 20, 5ms);
  http.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  ASSERT_TRUE(http.Start());
  std::vector<std::unique_ptr<Recorder>> recs;
  for (int i = 0; i < kFetcheryWorkers + 2; ++i) {  // some run, some wait in the queue
    recs.push_back(std::make_unique<Recorder>());
    std::string file = File("") + "t" + std::to_string(i);
    ASSERT_NE(FetcheryAddDlTask(http.Url("/slow").c_str(), file.c_str(), 0, recs.back().get(), Recorder::Callback, 0), 0);
  }
  // Lets the workers pick up their tasks before the destroy.
  std::this_thread::sleep_for(100ms);
  FetcheryDestroy();
  // Set after Destroy returns, so every task, running or queued, must now stay silent.
  for (auto& r : recs) r->afterCancel = true;
  std::this_thread::sleep_for(200ms);
  for (auto& r : recs) EXPECT_EQ(r->callsAfterCancel, 0);

  Recorder again;
  // Adding a task starts the library again after Destroy.
  ASSERT_NE(FetcheryAddDlTask(http.Url("/ok").c_str(), File("ok.txt").c_str(), 0, &again, Recorder::Callback, 0), 0);
  ASSERT_TRUE(again.WaitEnd());
  EXPECT_EQ(again.Last().status, FETCHERY_COMPLETE);
}

}  // namespace
