// The frame sink takes its picture size from the format block an upstream filter hands it and
// then converts samples of any length: whatever the block says and however short the sample,
// the conversion must stay inside the sample and the picture record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filters/sinkwell/FrameConvert.h"

using namespace platform;
using namespace sinkwell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // First byte: subtype and block kind; then a VIDEOINFOHEADER2-sized format block; the rest is
  // the sample.
  if (size < 1 + sizeof(VIDEOINFOHEADER2)) return 0;
  static const GUID* kSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY,
                                    &MEDIASUBTYPE_I420,  &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_MJPG};
  CMediaType mt(MEDIATYPE_Video);
  mt.SetSubtype(*kSubtypes[data[0] % 6]);
  const bool info2 = data[0] & 0x80;
  mt.SetFormatType(info2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo);
  mt.SetFormat(data + 1, info2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER));
  FrameLayout layout;
  if (!LayoutOf(mt, &layout)) return 0;
  // Keep the picture small enough for a fuzzing run.
  if (static_cast<int64_t>(layout.width) * layout.AbsHeight() > 4096 * 4096) return 0;
  const int64_t stride = ((static_cast<int64_t>(layout.width) * 3 + 3) / 4) * 4;
  std::vector<uint8_t> picture(static_cast<size_t>(stride * layout.AbsHeight()));
  const size_t head = 1 + sizeof(VIDEOINFOHEADER2);
  // The sample in a buffer of its own size, so reading past it is caught.
  std::vector<uint8_t> sample(data + head, data + size);
  ConvertFrame(layout, sample.data(), static_cast<int64_t>(sample.size()), picture.data(), stride);
  return 0;
}
