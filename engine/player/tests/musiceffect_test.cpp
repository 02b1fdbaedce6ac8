// The audio channel filter on a stereo signal: a different value on each channel, every mode.
#include "engine/player/MusicEffectTrans.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/combase.h"
#include "platform/graph/basefilter.h"
#include "platform/graph/mediatype.h"

using namespace platform;

namespace {

// Counts how often the filter hands out audio and keeps a copy of the last buffer it saw.
class Hook : public IMusicTransOutput {
 public:
  void OnAudioSamples(const BYTE* data, long bytes) override {
    calls++;
    seen.assign(data, data + bytes);
  }
  int calls = 0;
  std::vector<BYTE> seen;
};

// Each test gets a new filter wired to the hook and an allocator with one 64-byte buffer, so every
// input must fit in 64 bytes.
class MusicEffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter = CMusicEffectTrans::CreateInstance(&hook);
    HRESULT hr = S_OK;
    alloc = static_cast<CMemAllocator*>(CMemAllocator::CreateInstance(nullptr, &hr));
    alloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&memAlloc));
    ALLOCATOR_PROPERTIES want{1, 64, 1, 0}, got{};
    ASSERT_EQ(memAlloc->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(memAlloc->Commit(), S_OK);
  }
  void TearDown() override {
    memAlloc->Decommit();
    memAlloc->Release();
    filter->NonDelegatingRelease();
  }
  // The type must pass CheckInputType before it is set, as a connection would do; calling Connect
  // again switches the format.
  void Connect(WORD channels, WORD bits) {
    CMediaType mt = MakePcmType(44100, channels, bits);
    ASSERT_EQ(filter->CheckInputType(&mt), S_OK);
    filter->SetMediaType(PINDIR_INPUT, &mt);
  }
  // Runs `bytes` through Transform and returns them.
  std::vector<BYTE> Process(const std::vector<BYTE>& bytes) {
    // The allocator has only one buffer, so the sample must be released before the next GetBuffer
    // can return.
    IMediaSample* sample = nullptr;
    EXPECT_EQ(memAlloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    std::memcpy(p, bytes.data(), bytes.size());
    sample->SetActualDataLength(LONG(bytes.size()));
    EXPECT_EQ(filter->Transform(sample), S_OK);
    // The output is read back from the same buffer and is the same size as the input.
    std::vector<BYTE> out(p, p + bytes.size());
    sample->Release();
    return out;
  }
  // Packs samples in the machine's byte order, the order the filter reads them in.
  static std::vector<BYTE> Frames16(std::initializer_list<int16_t> values) {
    std::vector<BYTE> b(values.size() * 2);
    std::memcpy(b.data(), std::data(values), b.size());
    return b;
  }

  Hook hook;
  CMusicEffectTrans* filter = nullptr;
  CMemAllocator* alloc = nullptr;
  IMemAllocator* memAlloc = nullptr;
};

TEST_F(MusicEffectTest, ThreeModesOnAStereoSignal) {
  Connect(2, 16);
  // Each channel carries different values, so a copy from the wrong side shows up.
  const std::vector<BYTE> in = Frames16({100, 200, -300, 400, 5, -6});
  struct Case {
    int mode;
    std::vector<BYTE> expected;
  } cases[] = {
      {CMusicEffectTrans::kBoth, Frames16({100, 200, -300, 400, 5, -6})},
      {CMusicEffectTrans::kLeftOnBoth, Frames16({100, 100, -300, -300, 5, 5})},
      {CMusicEffectTrans::kRightOnBoth, Frames16({200, 200, 400, 400, -6, -6})},
      {7, Frames16({100, 200, -300, 400, 5, -6})},  // unknown modes leave the audio alone
  };
  for (const Case& c : cases) {
    filter->SetChannelMode(c.mode);
    EXPECT_EQ(filter->ChannelMode(), c.mode);
    EXPECT_EQ(Process(in), c.expected) << c.mode;
    EXPECT_EQ(hook.seen, c.expected) << "the hook gets the processed buffer";
  }
  // One hook call per processed buffer, so four for the four cases.
  EXPECT_EQ(hook.calls, 4);
}

// 10 bytes of 16-bit stereo are two frames; the two bytes left over stay as they are.
TEST_F(MusicEffectTest, PartialFramesAreLeftAlone) {
  Connect(2, 16);
  filter->SetChannelMode(CMusicEffectTrans::kLeftOnBoth);
  // Five samples: frames (100,200) and (300,400), then a lone 77.
  std::vector<BYTE> in = Frames16({100, 200, 300, 400, 77});
  EXPECT_EQ(Process(in), Frames16({100, 100, 300, 300, 77}));
}

TEST_F(MusicEffectTest, EightBitStereoAndMonoPassThrough) {
  Connect(2, 8);
  filter->SetChannelMode(CMusicEffectTrans::kRightOnBoth);
  // In 8-bit stereo each frame takes its right byte on both sides.
  EXPECT_EQ(Process({1, 2, 3, 4}), (std::vector<BYTE>{2, 2, 4, 4}));
  Connect(1, 16);
  // Mono has no second channel, so the mode changes nothing.
  EXPECT_EQ(Process(Frames16({100, 200})), Frames16({100, 200}));
  EXPECT_EQ(hook.calls, 2);
}

// Only 8 and 16 bits are taken, and only a WAVEFORMATEX block that is really there is read.
TEST_F(MusicEffectTest, RefusesTypesItCannotProcess) {
  CMediaType wide = MakePcmType(44100, 2, 24), wider = MakePcmType(44100, 2, 32);
  EXPECT_EQ(filter->CheckInputType(&wide), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(filter->CheckInputType(&wider), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType noFormat(MEDIATYPE_Audio);
  noFormat.SetSubtype(MEDIASUBTYPE_PCM);
  EXPECT_EQ(filter->CheckInputType(&noFormat), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType shortBlock = MakePcmType(44100, 2, 16);
  // Keeps the first 8 bytes, less than the 18 bytes of a WAVEFORMATEX.
  std::vector<BYTE> head(shortBlock.Format(), shortBlock.Format() + 8);
  shortBlock.SetFormat(head.data(), 8);  // cut below a WAVEFORMATEX
  EXPECT_EQ(filter->CheckInputType(&shortBlock), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType otherFormat = MakePcmType(44100, 2, 16);
  // Valid PCM bytes under a format type that says they are something else.
  otherFormat.SetFormatType(FORMAT_VideoInfo);
  EXPECT_EQ(filter->CheckInputType(&otherFormat), VFW_E_TYPE_NOT_ACCEPTED);
}

}  // namespace
