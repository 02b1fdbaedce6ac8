#include "engine/imagecore/MyImageFiles.h"

#include <new>

#include "Common/LogWriter.h"
#include "engine/imagecore/ImageEffects.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/base/time.h"

namespace pictoria {

uint32_t AnimationClock::Elapsed(uint32_t duration_ms) {
  const uint32_t now = platform::GetTickCount();
  if (!m_started) {
    m_started = true;
    m_start_tick = now;
  }
  // Unsigned subtraction keeps working across the tick's wrap-around.
  return duration_ms == 0 ? 0 : (now - m_start_tick) % duration_ms;
}

std::vector<uint32_t> FrameEndTimes(const std::vector<uint32_t>& delays_cs) {
  std::vector<uint32_t> ends;
  uint64_t total = 0;
  for (uint32_t delay : delays_cs) {
    total += delay == 0 ? 100 : uint64_t{delay} * 10;
    ends.push_back(static_cast<uint32_t>(std::min<uint64_t>(total, UINT32_MAX)));
  }
  return ends;
}

size_t FrameIndexAt(const std::vector<uint32_t>& end_times, uint32_t t_ms) {
  for (size_t i = 0; i < end_times.size(); ++i) {
    if (end_times[i] > t_ms) return i;
  }
  return end_times.empty() ? 0 : end_times.size() - 1;
}

}  // namespace pictoria

CMyMultiFrameImageFile::CMyMultiFrameImageFile(std::vector<Entry> entries) : m_entries(std::move(entries)) {
  for (const Entry& e : m_entries) m_end_times.push_back(e.end_ms);
  m_duration_ms = m_end_times.empty() ? 0 : m_end_times.back();
}

CMyBmpData* CMyMultiFrameImageFile::GetFrame(uint32_t t_ms) {
  if (m_entries.empty()) return nullptr;
  return m_entries[pictoria::FrameIndexAt(m_end_times, t_ms)].frame.get();
}

CMyBmpData* CMyMultiFrameImageFile::GetCurrentFrame() { return GetFrame(m_clock.Elapsed(m_duration_ms)); }

CMyMultiFrameImageFile2::CMyMultiFrameImageFile2(std::unique_ptr<pictoria::PictureSource> picture, int width,
                                                 int height, int fitMode)
    : m_picture(std::move(picture)), m_width(width), m_height(height), m_fit_mode(fitMode) {
  m_end_times = pictoria::FrameEndTimes(m_picture->DelaysCs());
  m_duration_ms = m_end_times.empty() ? 0 : m_end_times.back();
}

CMyBmpData* CMyMultiFrameImageFile2::GetFrame(uint32_t t_ms) {
  if (m_end_times.empty()) return nullptr;
  try {
    cv::Mat bgr;
    const int index = static_cast<int>(pictoria::FrameIndexAt(m_end_times, t_ms));
    if (!m_picture->DecodeFrame(index, bgr)) return nullptr;
    if (!pictoria::BuildFrame(bgr, m_width, m_height, m_fit_mode, m_cache)) return nullptr;
    return &m_cache;
  } catch (const std::exception&) {
    return nullptr;  // out of memory: callers skip null frames
  }
}

CMyBmpData* CMyMultiFrameImageFile2::GetCurrentFrame() { return GetFrame(m_clock.Elapsed(m_duration_ms)); }

namespace pictoria {

namespace {

// A picture narrower than this is refused (it would leave nothing after the cut to a
// multiple of 4 columns).
constexpr int kMinWidth = 4;

std::unique_ptr<CMyBmpData> BuildFirstFrame(PictureSource& picture, int width, int height, int fitMode) {
  cv::Mat bgr;
  auto frame = std::make_unique<CMyBmpData>();
  if (!picture.DecodeFrame(0, bgr) || !BuildFrame(bgr, width, height, fitMode, *frame)) return nullptr;
  return frame;
}

std::unique_ptr<PictureSource> OpenPicture(std::string bytes) {
  std::unique_ptr<PictureSource> picture = PictureSource::Open(std::move(bytes));
  if (!picture || picture->Width() < kMinWidth) return nullptr;
  return picture;
}

enum class Keep { kAllFrames, kOnDemand };

// Most memory the frames of one animation decoded at load may take, and most canvas pixels
// composing them may touch (each frame is composed on, and scaled from, the whole canvas).
constexpr uint64_t kAllFramesBudget = uint64_t{512} << 20;
constexpr uint64_t kAllFramesWork = uint64_t{1} << 28;

// Bytes of one frame as BuildFrame makes it from a picture of picture_width x picture_height.
uint64_t FrameBytes(int picture_width, int picture_height, int width, int height) {
  int64_t out_width = picture_width & ~3;
  int64_t out_rows = picture_height;
  if (width > 0 && (width & ~3) > 0 && height != 0 && (width != picture_width || height != picture_height)) {
    out_width = width & ~3;
    out_rows = height < 0 ? -int64_t{height} : height;
  }
  return CMyBmpData::ImageSizeFor(out_width, out_rows);
}

CMyImageFile* MakeImageFile(std::unique_ptr<PictureSource> picture, int width, int height, int fitMode, Keep keep) {
  if (picture->FrameCount() < 2) {
    std::unique_ptr<CMyBmpData> frame = BuildFirstFrame(*picture, width, height, fitMode);
    if (!frame) return nullptr;
    return new (std::nothrow) CMySingleFrameImageFile(std::move(frame));
  }
  CLogWriter::Instance().DebugOutput(platform::Format("Load gif %d Frames\n", picture->FrameCount()).c_str());
  // Decoding every frame up front is refused when the frames would not fit the budgets: a small
  // file can hold thousands of frames on a huge canvas, and those are then built one at a time
  // on request.
  const uint64_t frames = static_cast<uint64_t>(picture->FrameCount());
  const uint64_t all_frames = FrameBytes(picture->Width(), picture->Height(), width, height) * frames;
  const uint64_t all_work = static_cast<uint64_t>(picture->Width()) * static_cast<uint64_t>(picture->Height()) * frames;
  if (keep == Keep::kOnDemand || all_frames > kAllFramesBudget || all_work > kAllFramesWork) {
    return new (std::nothrow) CMyMultiFrameImageFile2(std::move(picture), width, height, fitMode);
  }
  const std::vector<uint32_t> ends = FrameEndTimes(picture->DelaysCs());
  std::vector<CMyMultiFrameImageFile::Entry> entries;
  for (int i = 0; i < picture->FrameCount(); ++i) {
    cv::Mat bgr;
    auto frame = std::make_unique<CMyBmpData>();
    // A frame that cannot be built stays null; callers skip null frames.
    if (!picture->DecodeFrame(i, bgr) || !BuildFrame(bgr, width, height, fitMode, *frame)) frame.reset();
    entries.push_back({ends[static_cast<size_t>(i)], std::move(frame)});
  }
  return new (std::nothrow) CMyMultiFrameImageFile(std::move(entries));
}

bool HasSwfExtension(const char* path) {
  const std::string name = platform::FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && platform::ToLowerAscii(name.substr(dot + 1)) == "swf";
}

}  // namespace

CMyImageFile* LoadImageFromStream(platform::IStream* stream, int width, int height, int fitMode) {
  std::string bytes;
  if (!ReadStreamBytes(stream, bytes)) return nullptr;
  try {
    std::unique_ptr<PictureSource> picture = OpenPicture(std::move(bytes));
    return picture ? MakeImageFile(std::move(picture), width, height, fitMode, Keep::kAllFrames) : nullptr;
  } catch (const std::exception&) {
    return nullptr;  // out of memory or an OpenCV failure: no picture
  }
}

CMyImageFile* LoadImageFromFile(const char* path, int width, int height, int fitMode) {
  if (path == nullptr || HasSwfExtension(path)) return nullptr;
  std::string bytes;
  if (!platform::ReadFileBytes(path, bytes)) return nullptr;
  try {
    std::unique_ptr<PictureSource> picture = OpenPicture(std::move(bytes));
    return picture ? MakeImageFile(std::move(picture), width, height, fitMode, Keep::kOnDemand) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool DrawPicture(CMyBmpData* dst, std::string bytes, int fitMode) {
  cv::Mat target = View(dst);
  if (target.empty()) return false;
  try {
    std::unique_ptr<PictureSource> picture = PictureSource::Open(std::move(bytes));
    cv::Mat bgr;
    if (!picture || !picture->DecodeFrame(0, bgr)) return false;
    const int cut_width = bgr.cols & ~3;
    if (cut_width <= 0) return false;
    CopyScaled(target, bgr.colRange(0, cut_width), fitMode, !dst->IsTopDown());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pictoria
