/*
 * Unit tests for the media-type layer: the text form of GUID constants, FOURCC subtype recognition
 * and naming, the byte layout of the format structures, copying and freeing of format blocks in
 * CMediaType, bitmap byte sizes, and the text encoding of filter pin registrations. Each test
 * builds values through the layer's helpers and checks the results with gtest expectations, so a
 * failure points at one helper.
 */
#include <gtest/gtest.h>

#include "platform/graph/interfaces.h"
#include "platform/graph/mapper.h"

using namespace platform;

namespace {

// Each constant goes through GuidToString and must match its braced upper-case text, so a wrong
// byte in any constant's definition fails here.
TEST(MediaTypeGuids, TextMatchesWellKnownValues) {
  struct Case {
    GUID guid;
    const char* text;
  } cases[] = {
      {MEDIATYPE_Video, "{73646976-0000-0010-8000-00AA00389B71}"},
      {MEDIATYPE_Audio, "{73647561-0000-0010-8000-00AA00389B71}"},
      {MEDIATYPE_Stream, "{E436EB83-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_RGB24, "{E436EB7D-524F-11CE-9F53-0020AF0BA770}"},
      {MEDIASUBTYPE_YUY2, "{32595559-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_MJPG, "{47504A4D-0000-0010-8000-00AA00389B71}"},
      {MEDIASUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}"},
      {FORMAT_VideoInfo, "{05589F80-C356-11CE-BF01-00AA0055595A}"},
      {FORMAT_WaveFormatEx, "{05589F81-C356-11CE-BF01-00AA0055595A}"},
      {CLSID_DMOWrapperFilter, "{94297043-BD82-4DFD-B0DE-8177739C6D20}"},
      {AM_KSCATEGORY_CAPTURE, "{65E8773D-8F56-11D0-A3B9-00A0C9223196}"},
      {CLSID_MjpegDec, "{301056D0-6DFF-11D2-9EEB-006008039E37}"},
      {CLSID_AVIDec, "{CF49D4E0-1115-11CE-B03A-0020AF0BA770}"},
  };
  for (const Case& c : cases) EXPECT_EQ(GuidToString(c.guid), c.text);
}

// IsFourccGuid reports the packed FOURCC through its out-parameter; RGB24 is not a FOURCC subtype,
// so the check must return false for it. SubtypeName gives FOURCC letters or a fixed name.
TEST(MediaTypeGuids, FourccSubtypesAreRecognisedAndNamed) {
  uint32_t fourcc = 0;
  EXPECT_TRUE(IsFourccGuid(MEDIASUBTYPE_I420, &fourcc));
  EXPECT_EQ(fourcc, MakeFourcc('I', '4', '2', '0'));
  EXPECT_FALSE(IsFourccGuid(MEDIASUBTYPE_RGB24, &fourcc));
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_YUY2), "YUY2");
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_RGB24), "RGB24");
  EXPECT_EQ(SubtypeName(MEDIASUBTYPE_HDYC), "HDYC");
}

// Sizes and offsets pin the binary layout: VIDEOINFOHEADER's bitmap header must sit at 48, which
// is AvgTimePerFrame's offset of 40 plus its 8 bytes.
TEST(MediaTypeRecord, LayoutHasTheOriginalFieldWidths) {
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  EXPECT_EQ(sizeof(WAVEFORMATEX), 18u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, AvgTimePerFrame), 40u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER, bmiHeader), 48u);
  EXPECT_EQ(offsetof(VIDEOINFOHEADER2, bmiHeader), 72u);
  EXPECT_EQ(sizeof(VIDEO_STREAM_CONFIG_CAPS), 128u);
  EXPECT_EQ(offsetof(VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval), 104u);
}

TEST(MediaTypeRecord, CopiesOwnTheirFormatBlockAndFreeItOnce) {
  // A height of -480 marks a top-down picture, yet the sample size must still be 640 × 480 × 2 =
  // 614400, so the size uses the absolute height.
  CMediaType a = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 640, -480, 16, MakeFourcc('Y', 'U', 'Y', '2'), 333333);
  ASSERT_EQ(a.cbFormat, sizeof(VIDEOINFOHEADER));
  EXPECT_EQ(a.lSampleSize, 640u * 480u * 2u);
  // The heap copy must have its own format block: writing biWidth through it must leave a's width
  // at 640.
  AM_MEDIA_TYPE* heap = CreateMediaType(&a);
  ASSERT_NE(heap, nullptr);
  EXPECT_NE(heap->pbFormat, a.pbFormat);
  reinterpret_cast<VIDEOINFOHEADER*>(heap->pbFormat)->bmiHeader.biWidth = 1;
  EXPECT_EQ(VideoBitmapHeader(a)->biWidth, 640);
  // b is copied from heap before heap is deleted; reading width 1 afterwards shows b keeps its own
  // block rather than heap's freed one.
  CMediaType b(*heap);
  DeleteMediaType(heap);
  EXPECT_EQ(VideoBitmapHeader(b)->biWidth, 1);
  b = a;
  EXPECT_TRUE(b == a);
  // A type with only the major type set matches a as a pattern; the PCM type does not, because its
  // major type differs.
  CMediaType partial(MEDIATYPE_Video);
  EXPECT_TRUE(partial.MatchesPartial(&a));
  CMediaType audio = MakePcmType(44100, 2, 16);
  EXPECT_FALSE(audio.MatchesPartial(&a));
  ASSERT_NE(AudioFormat(audio), nullptr);
  // 2 channels × 16 bits gives 4-byte blocks, and 44100 × 4 = 176400 bytes per second.
  EXPECT_EQ(AudioFormat(audio)->nBlockAlign, 4);
  EXPECT_EQ(AudioFormat(audio)->nAvgBytesPerSec, 176400u);
}

// A format block one byte short of VIDEOINFOHEADER, or 10 bytes against WAVEFORMATEX's 18, must
// make the accessors return null instead of reading past the block.
TEST(MediaTypeRecord, HeadersAreRefusedWhenTheFormatBlockIsTooShort) {
  CMediaType mt(MEDIATYPE_Video);
  mt.SetFormatType(FORMAT_VideoInfo);
  mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER) - 1);
  EXPECT_EQ(VideoBitmapHeader(mt), nullptr);
  mt.SetFormatType(FORMAT_WaveFormatEx);
  mt.AllocFormatBuffer(10);
  EXPECT_EQ(AudioFormat(mt), nullptr);
}

// I420 at 5×3 is 15 luma bytes plus two chroma planes of 3×2, the halves rounded up.
TEST(BitmapSize, PlanarAndPackedSizes) {
  struct Case {
    LONG w, h;
    WORD bits;
    DWORD compression;
    DWORD size;
  } cases[] = {
      {640, 480, 24, BI_RGB, 640 * 480 * 3},
      {3, 2, 24, BI_RGB, 12 * 2},  // rows padded to 4 bytes
      {640, -480, 16, MakeFourcc('Y', 'U', 'Y', '2'), 640 * 480 * 2},
      {5, 3, 12, MakeFourcc('I', '4', '2', '0'), 15 + 2 * 3 * 2},
  };
  for (const Case& c : cases) {
    BITMAPINFOHEADER bih{};
    bih.biWidth = c.w;
    bih.biHeight = c.h;
    bih.biBitCount = c.bits;
    bih.biCompression = c.compression;
    EXPECT_EQ(GetBitmapSize(bih), c.size) << c.w << "x" << c.h;
  }
}

// Encoding then decoding must keep pin direction, the rendered flag and every type pair; truncated
// text, a stray prefix, trailing extra text and a malformed GUID must each make DecodePins return
// false.
TEST(FilterPinText, RoundTripsAndRefusesDamage) {
  std::vector<FilterPinRegistration> pins(2);
  pins[0].output = false;
  pins[0].rendered = true;
  pins[0].types = {{MEDIATYPE_Video, GUID_NULL}};
  pins[1].output = true;
  pins[1].types = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
  std::string text = EncodePins(pins);
  std::vector<FilterPinRegistration> back;
  ASSERT_TRUE(DecodePins(text, &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_TRUE(back[0].rendered);
  EXPECT_FALSE(back[0].output);
  ASSERT_EQ(back[1].types.size(), 2u);
  EXPECT_EQ(back[1].types[1].second, MEDIASUBTYPE_RGB24);
  for (std::string bad : {text.substr(0, text.size() - 3), std::string("X0:"), text + "+", std::string("I1:{zz}")})
    EXPECT_FALSE(DecodePins(bad, &back)) << bad;
}

}  // namespace
