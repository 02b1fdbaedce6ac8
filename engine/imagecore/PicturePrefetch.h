// CPicturePrefetch: decodes one picture of the slide show ahead of its turn on a thread of its
// own, so that the frame that switches pictures only copies a decoded frame. One request at a
// time: a new request replaces one that was not taken; a decode that a newer request overtook
// is thrown away when it finishes.
//
// Every call comes from the slide show under its list lock; the decoding thread never takes a
// lock of the slide show, so Take may wait for it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/interfaces/MyImageFile.h"
#include "platform/base/thread.h"

class CPicturePrefetch {
 public:
  struct Request {
    uint64_t id = 0;  // the slide show's entry id; never 0
    std::string path;
    int width = 0;
    int height = 0;
    int fit_mode = 0;
  };
  // Decodes a request's file: null when it cannot be decoded or has no first frame.
  static std::unique_ptr<CMyImageFile> Decode(const Request& request);

  CPicturePrefetch() = default;
  ~CPicturePrefetch();
  CPicturePrefetch(const CPicturePrefetch&) = delete;
  CPicturePrefetch& operator=(const CPicturePrefetch&) = delete;

  // Starts decoding `request` ahead, dropping whatever was asked before. False when the thread
  // cannot be started (the picture is then decoded when its turn comes).
  bool Ask(Request request);
  // The id asked last and not taken yet, 0 when none.
  uint64_t Asked() const;
  // When `id` is the picture asked: waits for its decode and hands it over (null when it could
  // not be decoded), true. False when `id` was not asked.
  bool Take(uint64_t id, std::unique_ptr<CMyImageFile>& picture);
  // Waits until the picture asked last (if any) is decoded and waiting to be taken.
  void WaitUntilDecoded();
  // Forgets the request and its picture (the list it belonged to changed beyond it).
  void Drop();

 private:
  int Run();

  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  Request m_asked;                       // guarded by m_lock; id 0 = nothing asked
  bool m_pending = false;                // guarded by m_lock: m_asked waits for the thread
  uint64_t m_doneId = 0;                 // guarded by m_lock: whose decode m_done holds
  std::unique_ptr<CMyImageFile> m_done;  // guarded by m_lock
  bool m_stop = false;                   // guarded by m_lock
  platform::Thread m_thread;
};
