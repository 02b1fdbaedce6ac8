// CSourceImage: the picture slide-show source behind ISourceImage.
//
// Each picture is shown for the display interval (or for its whole animation when that is
// longer) of virtual time: the clock advances by one frame period per delivered frame, never by
// the wall clock. The current picture is decoded, and the one after it is decoded ahead on the
// prefetch thread, so the frame that switches pictures takes a decoded picture (at worst it
// waits for the prefetch; it never decodes one itself); the picture that was left is kept as its
// last delivered frame for the transition into the next one.
//
// Pictures that cannot be decoded never stop the show: AddPicture keeps every file it is given
// (the caller's playlist and this list must stay index for index), and a picture that cannot be
// decoded when its turn comes is skipped in favour of the next one.
//
// Locks: m_csState, then m_csList, always in this order. GetImageData takes both; Start, Stop,
// Pause and GetLastPicture only m_csState; the list operations, SelectPicture and the queries
// only m_csList. The flags, the interval and the frame period are atomics because the two
// groups read them under different locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/MyBmpData.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/MyImageFile.h"
#include "engine/imagecore/PicturePrefetch.h"
#include "platform/base/sync.h"

class CSourceImage final : public ISourceImage {
 public:
  static constexpr int kDefaultIntervalMs = 5000;
  static constexpr int kMinIntervalMs = 3000;
  static constexpr uint32_t kDefaultFramePeriodMs = 66;

  CSourceImage() = default;

  int GetImageData(CMyBmpData* dst, int fitMode) override;
  int Init() override;
  void Release() override;
  int Start() override;
  int Stop() override;
  int Pause() override;
  void SetFramePeriod(int64_t period100ns) override;

  int AddPicture(const char* path, int width, int height, int fitMode) override;
  int RemovePictures(int first, int last) override;
  int RemovePicture(int index) override;
  void ClearPictures() override;
  int GetPictureCount() override;
  int GetCurrentPicture() override;
  int SelectPicture(int index) override;
  int GetInterval() override;
  int SetInterval(int ms) override;
  int GetLastPicture(CMyBmpData* dst, int fitMode) override;

  // Waits until the picture decoded ahead (if one is asked for) is ready.
  void WaitForPrefetch();

 private:
  ~CSourceImage();

  struct PictureEntry {
    CPicturePrefetch::Request file;         // what to decode; file.id tells entries apart
    std::unique_ptr<CMyImageFile> picture;  // decoded only while current
  };

  // Decodes an entry: takes the prefetched picture when it was asked for, else decodes here.
  std::unique_ptr<CMyImageFile> Load(const PictureEntry& entry);
  // Makes sure the current entry is decoded, moving on past entries that cannot be (each tried
  // once). False when none can be. Needs m_csList.
  bool LoadCurrentOrSkip();
  // Asks the prefetch thread for the picture that follows the current one, unless it is already
  // asked for or decoded. Needs m_csList.
  void PrefetchNext();
  // Delivers the current picture's frame at the elapsed time and advances the clock.
  int DeliverFrame(CMyBmpData* dst, int fitMode);
  // Keeps the frame last delivered of `leaving`, the picture being switched away from, as the
  // last picture. The picture is freed right after, so its frame's buffer is taken over rather
  // than copied: the switching frame touches no fresh memory.
  void KeepLastPicture(CMyImageFile& leaving);
  // Removes the entries first .. last (valid, ordered) and fixes the current index.
  void RemoveRange(size_t first, size_t last);

  platform::RecursiveLock m_csState;
  platform::RecursiveLock m_csList;

  std::atomic<int> m_bPaused{0};
  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_nIntervalMs{kDefaultIntervalMs};
  std::atomic<uint32_t> m_nFramePeriodMs{kDefaultFramePeriodMs};

  std::vector<std::unique_ptr<PictureEntry>> m_Pictures;  // guarded by m_csList, insertion order
  int m_nCurrent = -1;               // guarded by m_csList; -1 = none
  uint64_t m_nElapsedMs = 0;         // guarded by m_csList; virtual time of the current picture
  uint64_t m_nLastFrameMs = 0;       // guarded by m_csList; elapsed time of the last frame delivered
  CMyBmpData m_LastPicture;          // written under both locks, read under m_csState
  uint64_t m_nNextEntryId = 1;       // guarded by m_csList
  CPicturePrefetch m_Prefetch;       // called under m_csList
};
