/*
 * Runs the one-request prefetch handshake. Ask stores a request and wakes the decoding thread. Run
 * copies the request, decodes it without holding the lock, and publishes the result only if no
 * newer request arrived meanwhile. Take and WaitUntilDecoded block on the same condition variable
 * until m_doneId matches. m_pending marks a request the thread has not yet picked up, and m_doneId
 * says whose picture m_done holds. Replaced pictures are moved into locals, so they are destroyed
 * after the lock is released.
 */
#include "engine/imagecore/PicturePrefetch.h"

#include <utility>

#include "engine/imagecore/MyImageFiles.h"

std::unique_ptr<CMyImageFile> CPicturePrefetch::Decode(const Request& request) {
  std::unique_ptr<CMyImageFile> picture(
      pictoria::LoadImageFromFile(request.path.c_str(), request.width, request.height, request.fit_mode));
  // A file that opens but cannot give its first frame counts as undecodable, so callers see null
  // in both cases.
  if (picture && picture->GetFrame(0) == nullptr) picture.reset();
  return picture;
}

CPicturePrefetch::~CPicturePrefetch() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_stop = true;
  }
  m_cv.notify_all();
  // Run checks m_stop only after it wakes, so Join may wait for a decode that is already running.
  if (m_thread.Started()) m_thread.Join();
}

bool CPicturePrefetch::Ask(Request request) {
  // The thread starts on the first request; if it fails to start, nothing is stored.
  if (!m_thread.Started() && !m_thread.Start([this] { return Run(); })) return false;
  std::unique_ptr<CMyImageFile> dropped;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_asked = std::move(request);
    m_pending = true;
    // An earlier finished picture is moved out and destroyed after the lock is released. Clearing
    // m_doneId keeps Take from handing it out under the new id.
    dropped = std::move(m_done);
    m_doneId = 0;
  }
  m_cv.notify_all();
  return true;
}

uint64_t CPicturePrefetch::Asked() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_asked.id;
}

bool CPicturePrefetch::Take(uint64_t id, std::unique_ptr<CMyImageFile>& picture) {
  std::unique_lock<std::mutex> guard(m_lock);
  if (id == 0 || m_asked.id != id) return false;
  // m_stop also ends the wait, and the check below then returns false.
  m_cv.wait(guard, [&] { return m_doneId == id || m_stop; });
  if (m_doneId != id) return false;
  picture = std::move(m_done);
  m_doneId = 0;
  // Clearing m_asked makes Asked report 0 again.
  m_asked = Request{};
  return true;
}

void CPicturePrefetch::WaitUntilDecoded() {
  std::unique_lock<std::mutex> guard(m_lock);
  // Returns at once when nothing is asked.
  m_cv.wait(guard, [&] { return m_asked.id == 0 || m_doneId == m_asked.id || m_stop; });
}

void CPicturePrefetch::Drop() {
  std::unique_ptr<CMyImageFile> dropped;
  std::lock_guard<std::mutex> guard(m_lock);
  m_asked = Request{};
  m_pending = false;
  dropped = std::move(m_done);
  m_doneId = 0;
}

int CPicturePrefetch::Run() {
  std::unique_lock<std::mutex> guard(m_lock);
  for (;;) {
    m_cv.wait(guard, [&] { return m_pending || m_stop; });
    if (m_stop) return 0;
    const Request request = m_asked;
    // Clearing m_pending before unlocking lets Ask set it again for a newer request, which the
    // check after decoding detects.
    m_pending = false;
    guard.unlock();
    std::unique_ptr<CMyImageFile> picture = Decode(request);
    guard.lock();
    // A request that came meanwhile wins; this picture goes (outside the lock).
    if (m_asked.id == request.id && !m_pending) {
      m_done = std::move(picture);
      m_doneId = request.id;
      m_cv.notify_all();
    } else {
      guard.unlock();
      // Destroying the stale picture outside the lock keeps Ask and Take from waiting on its
      // destructor.
      picture.reset();
      guard.lock();
    }
  }
}
