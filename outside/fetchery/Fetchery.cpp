// Runs downloads with libcurl on a fixed pool of worker threads. Add creates a Task and puts it
// both in an id map and in a FIFO queue; a worker pops it and RunTask drives one or two transfers
// through Transfer1, whose OnBody and OnProgress callbacks write the part file and report through
// Task::Call. A task leaves the map only when its worker is done with it, so Cancel finds queued
// and running tasks alike. Cancelling takes two steps: the atomic abort flag makes the libcurl
// callbacks end the transfer, and the cancelled flag under callLock suppresses every later call.
// Library is a process-wide singleton reached through the exported C functions.
#define FETCHERY_BUILD 1
#include "outside/fetchery/Fetchery.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// SetTimeouts falls back to these when it gets a value of zero or less.
constexpr int kDefaultConnectMs = 15000;
constexpr int kDefaultLowSpeedMs = 30000;
constexpr long kMaxRedirects = 5;

// One download. It is shared between the queue, the id map and the worker running it; the
// time-outs are copied from the library when the task is added, so a later SetTimeouts does not
// change it.
struct Task {
  int id = 0;
  std::string url;
  std::string file;
  void* context = nullptr;
  FetcheryCallback callback = nullptr;
  int connectMs = kDefaultConnectMs;
  int lowSpeedMs = kDefaultLowSpeedMs;

  // Held while the callback runs, so a cancel waits for a running call; recursive so that a
  // callback may cancel its own task.
  std::recursive_mutex callLock;
  bool cancelled = false;  // guarded by callLock
  // Set by Stop without the lock and polled by OnBody and OnProgress, which end the transfer when
  // it is true; Work and RunTask also check it to skip a queued run and the final call.
  std::atomic<bool> abort{false};

  // Calls back unless the task was cancelled; false when it was (the transfer should stop).
  bool Call(int status, int64_t a, int64_t b) {
    std::lock_guard<std::recursive_mutex> guard(callLock);
    if (cancelled) return false;
    callback(status, id, a, b, context);
    // Read again after the callback, so a callback that cancels its own task makes this false and
    // the transfer stops without another call.
    return !cancelled;
  }
};

// One transfer's state, seen by the transfer library's callbacks.
struct Transfer {
  Task* task = nullptr;
  CURL* curl = nullptr;
  std::string partPath;
  int64_t resumeFrom = 0;  // bytes already in the part file when the request went out
  std::FILE* out = nullptr;
  bool started = false;  // the first body bytes arrived and the status was checked
  // Drops repeated progress calls that carry the same byte count.
  int64_t lastReported = -1;
};

// "<file>.part.url" names the address the part file came from: only a download of that same
// address may continue it, so a reused file name never glues two different files together.
std::string SourcePath(const std::string& partPath) { return partPath + ".url"; }

// One byte more than the address is read, so a longer record is caught: for a 20-byte address, a
// 21-byte record gives n = 21 and fails. A missing record also fails.
bool PartBelongsTo(const std::string& partPath, const std::string& url) {
  std::FILE* in = std::fopen(SourcePath(partPath).c_str(), "rb");
  if (!in) return false;
  std::string text(url.size() + 1, '\0');
  const std::size_t n = std::fread(text.data(), 1, text.size(), in);
  std::fclose(in);
  return n == url.size() && text.compare(0, n, url) == 0;
}

bool RecordSource(const std::string& partPath, const std::string& url) {
  std::FILE* out = std::fopen(SourcePath(partPath).c_str(), "wb");
  if (!out) return false;
  const bool written = std::fwrite(url.data(), 1, url.size(), out) == url.size();
  return std::fclose(out) == 0 && written;
}

void RemovePart(const std::string& partPath) {
  std::error_code ec;
  std::filesystem::remove(partPath, ec);
  std::filesystem::remove(SourcePath(partPath), ec);
}

// Body writer. The response is judged on its first bytes: 206 appends, but only when a range was
// asked for; 200 truncates the part file and records its source; any other status ends the
// transfer. Returning less than the byte count makes libcurl stop with CURLE_WRITE_ERROR, and that
// is how abort and each failure here end it.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (t->task->abort) return 0;
  if (!t->started) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status == 206 && t->resumeFrom > 0) {
      t->out = std::fopen(t->partPath.c_str(), "ab");
    } else if (status == 200) {
      // The whole file (also when a range was asked for and the server ignored it).
      t->resumeFrom = 0;
      if (!RecordSource(t->partPath, t->task->url)) return 0;
      t->out = std::fopen(t->partPath.c_str(), "wb");
    } else {
      return 0;
    }
    if (!t->out) return 0;
    t->started = true;
  }
  return std::fwrite(data, 1, bytes, t->out) == bytes ? bytes : 0;
}

// Counts are in whole-file terms because the bytes already on disk are added: with 102400 resumed
// bytes, now = 2048 and total = 102400 give done = 104448 and whole = 204800. A nonzero return
// aborts the transfer.
int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->task->abort) return 1;
  if (now <= 0 || now == t->lastReported) return 0;
  t->lastReported = now;
  const int64_t done = t->resumeFrom + now;
  const int64_t whole = total > 0 ? t->resumeFrom + total : 0;
  return t->task->Call(FETCHERY_PROGRESS, done, whole) ? 0 : 1;
}

int64_t FileSize(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// How one transfer ended: libcurl's code, the last HTTP status (0 without an answer), and whether
// a resume range was refused.
struct Outcome {
  CURLcode code = CURLE_OK;
  long status = 0;
  bool rangeRefused = false;
};

// One blocking transfer into partPath. A part file whose record names another address is dropped
// first, and the size of what is left becomes the resume offset.
Outcome Transfer1(Task& task, const std::string& partPath) {
  Transfer t;
  t.task = &task;
  t.partPath = partPath;
  if (!PartBelongsTo(partPath, task.url)) RemovePart(partPath);
  // A missing file gives -1, which becomes offset 0, so no range is requested.
  t.resumeFrom = std::max<int64_t>(FileSize(partPath), 0);
  Outcome outcome;
  CURL* curl = curl_easy_init();
  if (!curl) {
    outcome.code = CURLE_FAILED_INIT;
    return outcome;
  }
  t.curl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, task.url.c_str());
  // The first request and every redirect target are limited to http and https; any other scheme
  // ends with CURLE_UNSUPPORTED_PROTOCOL.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Statuses of 400 and up end the transfer as CURLE_HTTP_RETURNED_ERROR before any body reaches
  // OnBody.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(task.connectMs));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Rounds up to whole seconds: 1000 ms gives 1, 1500 ms gives 2.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((task.lowSpeedMs + 999) / 1000));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Fetchery/1.0");
  if (t.resumeFrom > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(t.resumeFrom));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  outcome.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &outcome.status);
  curl_easy_cleanup(curl);
  // A failed close turns a successful transfer into a write error, because the data may not be on
  // disk.
  if (t.out && std::fclose(t.out) != 0 && outcome.code == CURLE_OK) outcome.code = CURLE_WRITE_ERROR;
  // A refused range means the part file no longer fits the server's file, for instance because it
  // is longer than that file.
  outcome.rangeRefused = t.resumeFrom > 0 && (outcome.status == 416 || outcome.code == CURLE_RANGE_ERROR);
  // A complete answer without a body still makes an (empty) file.
  if (outcome.code == CURLE_OK && outcome.status == 200 && !t.started) {
    std::FILE* empty = std::fopen(partPath.c_str(), "wb");
    if (!empty || std::fclose(empty) != 0 || !RecordSource(partPath, task.url)) outcome.code = CURLE_WRITE_ERROR;
  }
  return outcome;
}

// Runs a task to its final call. There are at most two transfers, the second only after a refused
// range; on success the part file is renamed, otherwise the failure is reported. An aborted task
// returns without a final call.
void RunTask(Task& task) {
  const std::string partPath = task.file + ".part";
  Outcome outcome = Transfer1(task, partPath);
  if (outcome.rangeRefused && !task.abort) {
    // What is on disk does not fit the file on the server any more: start over.
    RemovePart(partPath);
    outcome = Transfer1(task, partPath);
  }
  if (task.abort) return;
  // 206 reaches this point only for a resumed request, because OnBody refuses it otherwise.
  const bool whole = outcome.code == CURLE_OK && (outcome.status == 200 || outcome.status == 206);
  if (whole) {
    std::error_code ec;
    std::filesystem::rename(partPath, task.file, ec);
    if (!ec) {
      // The part file was renamed away, so this removes only its address record.
      RemovePart(partPath);
      const int64_t size = FileSize(task.file);
      task.Call(FETCHERY_COMPLETE, size, size);
      return;
    }
    outcome.code = CURLE_WRITE_ERROR;
  }
  // An empty part file helps no later resume.
  if (FileSize(partPath) <= 0) RemovePart(partPath);
  task.Call(FETCHERY_FAILED, outcome.status, static_cast<int64_t>(outcome.code));
}

// Owns the queue, the id map and the workers, all guarded by m_lock; each Task's callLock guards
// only that task's calls.
class Library {
 public:
  ~Library() { Destroy(); }

  int Init() {
    std::lock_guard<std::mutex> guard(m_lock);
    return StartLocked() ? 1 : 0;
  }

  // Arguments are checked before the lock is taken. A refused call returns 0 and never calls back.
  // The first accepted Add also starts the library.
  int Add(const char* url, const char* file, void* context, FetcheryCallback callback) {
    if (!url || !file || !*file || !callback || !IsHttpUrl(url)) return 0;
    auto task = std::make_shared<Task>();
    task->url = url;
    task->file = file;
    task->context = context;
    task->callback = callback;
    std::lock_guard<std::mutex> guard(m_lock);
    if (!StartLocked()) return 0;
    task->id = m_nextId++;
    if (m_nextId <= 0) m_nextId = 1;
    task->connectMs = m_connectMs;
    task->lowSpeedMs = m_lowSpeedMs;
    m_tasks[task->id] = task;
    m_queue.push_back(task);
    m_wake.notify_one();
    return task->id;
  }

  // The task is looked up under m_lock but stopped after the lock is released, because Stop may
  // wait for a running callback that calls into the library itself.
  int Cancel(int id) {
    std::shared_ptr<Task> task;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_tasks.find(id);
      if (it == m_tasks.end()) return 0;
      task = it->second;
    }
    Stop(*task);
    return 1;
  }

  // The queue, map and workers are taken out under the lock; tasks are then stopped and workers
  // joined without the lock, because workers need m_lock to finish. m_stopping keeps Init and Add
  // from restarting the library until the joins are done.
  void Destroy() {
    std::vector<std::thread> workers;
    std::map<int, std::shared_ptr<Task>> tasks;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_running) return;
      m_stopping = true;
      m_queue.clear();
      tasks.swap(m_tasks);
      workers.swap(m_workers);
      m_wake.notify_all();
    }
    for (auto& [id, task] : tasks) Stop(*task);
    for (std::thread& worker : workers) {
      if (worker.get_id() == std::this_thread::get_id())
        worker.detach();  // destroyed from one of its own callbacks: it ends after returning
      else
        worker.join();
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = false;
    m_stopping = false;
  }

  void SetTimeouts(int connectMs, int lowSpeedMs) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_connectMs = connectMs > 0 ? connectMs : kDefaultConnectMs;
    m_lowSpeedMs = lowSpeedMs > 0 ? lowSpeedMs : kDefaultLowSpeedMs;
  }

 private:
  static bool IsHttpUrl(const std::string& url) {
    auto starts = [&](const char* prefix) {
      const std::size_t n = std::char_traits<char>::length(prefix);
      if (url.size() <= n) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
      return true;
    };
    return starts("http://") || starts("https://");
  }

  // abort is set first so the transfer winds down. Taking callLock then waits for a call in
  // progress; a callback that cancels its own task gets the lock at once because the mutex is
  // recursive.
  static void Stop(Task& task) {
    task.abort = true;
    std::lock_guard<std::recursive_mutex> guard(task.callLock);  // waits for a running call
    task.cancelled = true;
  }

  bool StartLocked() {
    if (m_stopping) return false;
    if (m_running) return true;
    // The static local makes curl_global_init run once per process, and a failure refuses every
    // later start.
    static const bool global = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!global) return false;
    for (int i = 0; i < kFetcheryWorkers; ++i) m_workers.emplace_back([this] { Work(); });
    m_running = true;
    return true;
  }

  // Takes tasks in FIFO order and skips any already aborted. Each task is removed from the map
  // only after it ends, so until then Cancel still finds it.
  void Work() {
    for (;;) {
      std::shared_ptr<Task> task;
      {
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait(guard, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping) return;
        task = m_queue.front();
        m_queue.pop_front();
      }
      if (!task->abort) RunTask(*task);
      std::lock_guard<std::mutex> guard(m_lock);
      auto it = m_tasks.find(task->id);
      // Erases only if the entry is still this very task; Destroy may have emptied the map in the
      // meantime.
      if (it != m_tasks.end() && it->second == task) m_tasks.erase(it);
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::shared_ptr<Task>> m_queue;        // guarded by m_lock
  std::map<int, std::shared_ptr<Task>> m_tasks;     // queued or running; guarded by m_lock
  std::vector<std::thread> m_workers;               // guarded by m_lock
  bool m_running = false;                           // guarded by m_lock
  bool m_stopping = false;                          // guarded by m_lock
  int m_nextId = 1;                                 // guarded by m_lock
  int m_connectMs = kDefaultConnectMs;              // guarded by m_lock
  int m_lowSpeedMs = kDefaultLowSpeedMs;            // guarded by m_lock
};

// Created on first use; its destructor runs Destroy at exit.
Library& TheLibrary() {
  static Library library;
  return library;
}

}  // namespace

FETCHERY_API int FetcheryInit() { return TheLibrary().Init(); }

// The flags and reserved arguments are ignored.
FETCHERY_API int FetcheryAddDlTask(const char* url, const char* localFile, int, void* context,
                                   FetcheryCallback callback, int) {
  return TheLibrary().Add(url, localFile, context, callback);
}

FETCHERY_API int FetcheryCancelTask(int task) { return TheLibrary().Cancel(task); }

FETCHERY_API void FetcheryDestroy() { TheLibrary().Destroy(); }

FETCHERY_API void FetcherySetTimeouts(int connectMs, int lowSpeedMs) { TheLibrary().SetTimeouts(connectMs, lowSpeedMs); }
