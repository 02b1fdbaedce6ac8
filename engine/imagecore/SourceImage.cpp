/*
 * Runs a slide show over a list of picture entries on a virtual clock. Each GetImageData call
 * shows the current picture's frame at m_nElapsedMs and advances the clock by the frame period.
 * After the longer of the picture's duration and the interval, it moves to the next entry and
 * keeps the last frame seen in m_LastPicture. Normally only the current picture stays decoded; the
 * next is requested from the prefetcher, and Load takes it from there or decodes it directly.
 * Entries that fail are skipped. m_csState guards run state and the last picture, and m_csList
 * guards the list; GetImageData takes them in that order.
 */
#include "engine/imagecore/SourceImage.h"

#include <algorithm>
#include <exception>
#include <new>

#include "Common/LogWriter.h"
#include "engine/imagecore/ImageEffects.h"
#include "engine/imagecore/MyImageFiles.h"

namespace {

// OpenCV reports failed allocations by throwing; nothing may leave the library that way.
void CopyFrame(CMyBmpData* dst, const CMyBmpData* frame, int fitMode) {
  try {
    pictoria::CopyImage(dst, frame, fitMode);
  } catch (const std::exception&) {
  }
}

}  // namespace

CSourceImage::~CSourceImage() = default;

std::unique_ptr<CMyImageFile> CSourceImage::Load(const PictureEntry& entry) {
  std::unique_ptr<CMyImageFile> picture;
  // When this entry was the one asked, the prefetched result is used even if it is null, and Take
  // waits for a decode still running.
  if (m_Prefetch.Take(entry.file.id, picture)) return picture;
  return CPicturePrefetch::Decode(entry.file);
}

void CSourceImage::PrefetchNext() {
  if (m_Pictures.size() < 2 || m_nCurrent < 0) return;
  // Wraps past the end; for example, with current entry 4 of 5, entry 0 is prefetched.
  const PictureEntry& next = *m_Pictures[(static_cast<size_t>(m_nCurrent) + 1) % m_Pictures.size()];
  // Repeated calls on every frame therefore do not restart a decode already requested.
  if (next.picture || m_Prefetch.Asked() == next.file.id) return;
  m_Prefetch.Ask(next.file);
}

bool CSourceImage::LoadCurrentOrSkip() {
  const size_t count = m_Pictures.size();
  if (count == 0 || m_nCurrent < 0) return false;
  // At most count attempts, so a list whose files all fail ends with false instead of looping.
  for (size_t attempt = 0; attempt < count; ++attempt) {
    PictureEntry& entry = *m_Pictures[static_cast<size_t>(m_nCurrent)];
    if (entry.picture) return true;
    entry.picture = Load(entry);
    if (entry.picture) return true;
    LOG_WRITE(LOG_LEVEL_WARNING, "CSourceImage: cannot load picture %s, skipped\n", entry.file.path.c_str());
    // A lone failing entry is tried again on the next call.
    if (count < 2) return false;
    m_nCurrent = static_cast<int>((static_cast<size_t>(m_nCurrent) + 1) % count);
    m_nElapsedMs = 0;
  }
  return false;
}

int CSourceImage::DeliverFrame(CMyBmpData* dst, int fitMode) {
  CMyImageFile* picture = m_Pictures[static_cast<size_t>(m_nCurrent)]->picture.get();
  // Clamped to at least 1 so the modulo cannot divide by zero; for example, a 1000 ms duration at
  // 2300 ms elapsed gives the frame at 300 ms.
  const uint32_t duration = std::max<uint32_t>(picture->GetDuration(), 1);
  CMyBmpData* frame = picture->GetFrame(static_cast<uint32_t>(m_nElapsedMs % duration));
  // Remembered so KeepLastPicture can pick the frame the viewer saw last.
  m_nLastFrameMs = m_nElapsedMs;
  // The clock advances even when the frame fails, so a bad frame is passed over rather than
  // retried.
  m_nElapsedMs += m_nFramePeriodMs.load();
  if (frame == nullptr) return OUTPUT_IMAGE_NONE;  // a frame that failed to decode is skipped
  CopyFrame(dst, frame, fitMode);
  return OUTPUT_IMAGE_WRITTEN;
}

void CSourceImage::KeepLastPicture(CMyImageFile& leaving) {
  const uint32_t duration = std::max<uint32_t>(leaving.GetDuration(), 1);
  CMyBmpData* frame = leaving.GetFrame(static_cast<uint32_t>(m_nLastFrameMs % duration));
  if (frame == nullptr || frame->Bits() == nullptr) return;
  // The previous last picture's buffer goes with the leaving picture.
  m_LastPicture.Swap(*frame);
}

int CSourceImage::GetImageData(CMyBmpData* dst, int fitMode) {
  platform::LockGuard state(m_csState);
  platform::LockGuard list(m_csList);
  if (!m_bRunning || m_Pictures.empty() || dst == nullptr) return OUTPUT_IMAGE_NONE;
  if (!LoadCurrentOrSkip()) return OUTPUT_IMAGE_NONE;
  PrefetchNext();
  // The picture stays while paused, but an animation keeps playing.
  if (m_bPaused) return DeliverFrame(dst, fitMode);

  PictureEntry& current = *m_Pictures[static_cast<size_t>(m_nCurrent)];
  // A picture stays for the longer of its own duration and the interval; for example, a 3000 ms
  // animation with a 2000 ms interval plays for 3000 ms.
  const uint64_t limit =
      std::max<uint64_t>(current.picture->GetDuration(), static_cast<uint64_t>(m_nIntervalMs.load()));
  // A single picture never advances; it keeps playing.
  if (m_nElapsedMs < limit || m_Pictures.size() < 2) return DeliverFrame(dst, fitMode);

  // Time is up: keep the frame the viewer saw last, let go of this picture, show the next.
  {
    // The picture leaves its entry and is destroyed at the end of this block, after its frame has
    // gone into m_LastPicture.
    const std::unique_ptr<CMyImageFile> leaving = std::move(current.picture);
    KeepLastPicture(*leaving);
  }
  m_nCurrent = static_cast<int>((static_cast<size_t>(m_nCurrent) + 1) % m_Pictures.size());
  m_nElapsedMs = 0;
  // Skipping may move m_nCurrent further if the next entry fails.
  if (!LoadCurrentOrSkip()) return OUTPUT_IMAGE_NONE;
  CMyBmpData* frame = m_Pictures[static_cast<size_t>(m_nCurrent)]->picture->GetFrame(0);
  if (frame == nullptr) return OUTPUT_IMAGE_NONE;
  CopyFrame(dst, frame, fitMode);
  m_nLastFrameMs = 0;
  m_nElapsedMs = 0;
  PrefetchNext();
  // This distinct result tells the caller that the picture changed.
  return OUTPUT_IMAGE_NEW_PICTURE;
}

int CSourceImage::Init() { return 1; }

void CSourceImage::Release() {
  // Each step takes and releases its own locks, so none is held at delete this.
  Stop();
  ClearPictures();
  {
    platform::LockGuard state(m_csState);
    m_LastPicture.Free();
  }
  delete this;
}

int CSourceImage::Start() {
  platform::LockGuard state(m_csState);
  m_bPaused = 0;
  m_bRunning = 1;
  return 1;
}

int CSourceImage::Stop() {
  platform::LockGuard state(m_csState);
  // Stopping also marks the show paused.
  m_bPaused = 1;
  m_bRunning = 0;
  return 1;
}

int CSourceImage::Pause() {
  platform::LockGuard state(m_csState);
  m_bPaused = 1;
  return 1;
}

void CSourceImage::SetFramePeriod(int64_t period100ns) {
  // A period under a millisecond (or negative) would stop or scramble the virtual clock.
  const int64_t ms = FramePeriodMs(period100ns);
  // Out-of-range values leave the previous period in place.
  if (ms < 1 || ms > UINT32_MAX) return;
  m_nFramePeriodMs = static_cast<uint32_t>(ms);
}

int CSourceImage::AddPicture(const char* path, int width, int height, int fitMode) {
  if (path == nullptr) return -1;
  auto entry = std::unique_ptr<PictureEntry>(new (std::nothrow) PictureEntry);
  if (!entry) return -1;
  try {
    entry->file.path = path;
  } catch (const std::exception&) {
    return -1;
  }
  entry->file.width = width;
  entry->file.height = height;
  entry->file.fit_mode = fitMode;
  // A file that cannot be decoded is kept all the same: the caller's playlist addresses this
  // list by index, and the show skips the entry when its turn comes.
  platform::LockGuard list(m_csList);
  // Ids grow with each added entry; the prefetcher matches requests and results by this id.
  entry->file.id = m_nNextEntryId++;
  try {
    m_Pictures.push_back(std::move(entry));
  } catch (const std::exception&) {
    return -1;
  }
  // The first entry added becomes current and is decoded ahead.
  if (m_Pictures.size() == 1) {
    m_nCurrent = 0;
    m_nElapsedMs = 0;
    // Decoded ahead, so that the first frame of the show does not wait for it.
    m_Prefetch.Ask(m_Pictures[0]->file);
  }
  return static_cast<int>(m_Pictures.size());
}

void CSourceImage::RemoveRange(size_t first, size_t last) {
  // last is inclusive; for example, first 2 and last 4 remove 3 entries.
  const size_t removed = last - first + 1;
  m_Pictures.erase(m_Pictures.begin() + static_cast<ptrdiff_t>(first),
                   m_Pictures.begin() + static_cast<ptrdiff_t>(last) + 1);
  if (m_nCurrent < 0) return;
  const size_t current = static_cast<size_t>(m_nCurrent);
  if (current < first) return;
  // Removed entries came before the current one; for example, current 6 with range 2..4 becomes 3.
  if (current > last) {
    m_nCurrent = static_cast<int>(current - removed);
    return;
  }
  // The current picture went: the one after the range follows, else the first one.
  if (first < m_Pictures.size()) {
    m_nCurrent = static_cast<int>(first);
  } else {
    m_nCurrent = m_Pictures.empty() ? -1 : 0;
  }
  // The clock restarts for the new current picture.
  m_nElapsedMs = 0;
}

int CSourceImage::RemovePictures(int first, int last) {
  platform::LockGuard list(m_csList);
  if (first < 0 || last < first || static_cast<size_t>(last) >= m_Pictures.size()) return -1;
  RemoveRange(static_cast<size_t>(first), static_cast<size_t>(last));
  return static_cast<int>(m_Pictures.size());
}

int CSourceImage::RemovePicture(int index) { return RemovePictures(index, index); }

void CSourceImage::ClearPictures() {
  platform::LockGuard list(m_csList);
  // Forgetting the request keeps a picture of a cleared entry from being handed out.
  m_Prefetch.Drop();
  m_Pictures.clear();
  m_nCurrent = -1;
  m_nElapsedMs = 0;
}

int CSourceImage::GetPictureCount() {
  platform::LockGuard list(m_csList);
  return static_cast<int>(m_Pictures.size());
}

int CSourceImage::GetCurrentPicture() {
  platform::LockGuard list(m_csList);
  return m_Pictures.empty() ? -1 : m_nCurrent;
}

int CSourceImage::SelectPicture(int index) {
  platform::LockGuard list(m_csList);
  if (index < 0 || static_cast<size_t>(index) >= m_Pictures.size()) return 0;
  if (index != m_nCurrent) {
    // The leaving picture's decode is freed so that only the current one stays decoded.
    if (m_nCurrent >= 0) m_Pictures[static_cast<size_t>(m_nCurrent)]->picture.reset();
    m_nCurrent = index;
    m_nElapsedMs = 0;
  }
  // Selecting a picture also starts the show.
  m_bRunning = 1;
  return 1;
}

int CSourceImage::GetInterval() { return m_nIntervalMs.load(); }

int CSourceImage::SetInterval(int ms) {
  // Intervals below kMinIntervalMs are refused, keeping the previous value.
  if (ms < kMinIntervalMs) return 0;
  m_nIntervalMs = ms;
  return 1;
}

int CSourceImage::GetLastPicture(CMyBmpData* dst, int fitMode) {
  if (dst == nullptr) return 0;
  platform::LockGuard state(m_csState);
  // With no last picture yet, dst is left as it was and 1 is still returned.
  if (m_LastPicture.Bits() != nullptr) CopyFrame(dst, &m_LastPicture, fitMode);
  return 1;
}

void CSourceImage::WaitForPrefetch() {
  platform::LockGuard list(m_csList);
  // The list stays locked until the requested decode finishes.
  m_Prefetch.WaitUntilDecoded();
}
