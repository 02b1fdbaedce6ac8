// The recorder: its profile, its audio and video sources, and whole recordings written through
// the real ASF writer and read back with libavformat. Recordings use the fake capture device
// unless they say otherwise; the sound-server test plays into the null sink and records it.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "Common/LogWriter.h"
#include "Common/MyBmpData.h"
#include "engine/interfaces/IRecord.h"
#include "engine/record/ASFProfileUtils.h"
#include "engine/record/PushSources.h"
#include "engine/record/RecordGraph.h"
#include "engine/record/tests/RecordingCheck.h"
#include "engine/record/tests/TestFrames.h"
#include "platform/audio/dsoundcapture.h"
#include "platform/base/module.h"
#include "platform/graph/basefilter.h"
#include "testing/ChildProcess.h"

using namespace platform;
namespace rc = recording_check;

namespace {

// Builds the path once per process, on the first call, because the static local is initialised
// only then; later calls return the same string. The process id in the name keeps test processes
// running side by side apart.
std::string TempDir() {
  static const std::string dir = [] {
    std::string d = ::testing::TempDir() + "tapewright-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

// Runs after every test in the process has finished and deletes the whole shared temp folder.
// Setting TAPEWRIGHT_KEEP to any value, even an empty one, keeps the folder.
class RemoveFiles : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!std::getenv("TAPEWRIGHT_KEEP")) std::filesystem::remove_all(TempDir());
  }
};
// The pointer is held only so that registration happens during static initialisation; gtest owns
// the environment from then on.
const auto* const kRemoveFiles = ::testing::AddGlobalTestEnvironment(new RemoveFiles);

// The log lines this test program's own engine code writes.
class LogCapture {
 public:
  // Each capture gets a new numbered folder (log-1, log-2, …) and points the process-wide log
  // writer there. Text therefore sees only lines written after construction, until another
  // LogCapture moves the writer again.
  LogCapture() : m_dir(TempDir() + "/log-" + std::to_string(++s_count) + "/") {
    std::filesystem::create_directories(m_dir);
    CLogWriter::Instance().SetLogFolder(m_dir);
  }
  // Concatenates every file in the folder. Directory iteration order is unspecified, so callers
  // search the text rather than rely on line order across files.
  std::string Text() const {
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(m_dir)) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      all += s.str();
    }
    return all;
  }

 private:
  static inline int s_count = 0;
  std::string m_dir;
};

// Feeds the fake capture device with a 440 Hz tone at real-time pace.
class ToneFeeder {
 public:
  // The thread starts in the constructor, so delivery begins at once. With the default 50 ms, a
  // chunk is 44100*50/1000 = 2205 stereo frames, which is 4410 int16 values or 8820 bytes. That
  // matches the recorder's audio chunk for 16-bit, 50 ms, 44100 Hz and two channels.
  ToneFeeder(std::shared_ptr<FakeCaptureDevice> device, int chunkMs = 50) : m_device(std::move(device)) {
    m_thread = std::thread([this, chunkMs] {
      const int frames = 44100 * chunkMs / 1000;
      std::vector<int16_t> chunk(static_cast<size_t>(frames) * 2);
      auto next = std::chrono::steady_clock::now();
      while (!m_stop) {
        for (int i = 0; i < frames; ++i, ++m_sample) {
          // Amplitude 8000 of 32767 is about 0.24 of full scale, which the recording tests compare
          // against their 0.15 loud and 0.02 silent limits. m_sample keeps counting across chunks,
          // so the sine has no phase jump at chunk edges.
          const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * m_sample / 44100.0));
          chunk[2 * i] = chunk[2 * i + 1] = v;
        }
        // Deliver takes a byte count, hence twice the number of int16 values.
        m_device->Deliver(chunk.data(), chunk.size() * 2);
        // Advancing a fixed deadline instead of sleeping a fixed time keeps the average pace at
        // real time even when one delivery runs late.
        next += std::chrono::milliseconds(chunkMs);
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~ToneFeeder() { Stop(); }
  // Stops feeding; returns the sample frames delivered.
  int64_t Stop() {
    // Safe to call twice: after the first join the thread is no longer joinable, so the
    // destructor's call only reads the count. m_sample is read after the join, so the feeder
    // thread has stopped writing it.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_sample;
  }

 private:
  std::shared_ptr<FakeCaptureDevice> m_device;
  std::atomic<bool> m_stop{false};
  int64_t m_sample = 0;
  std::thread m_thread;
};

// ---- Profile ----

TEST(RecordProfile, AudioStreamOneAndVideoStreamTwo) {
  // Worked numbers: 12000 bytes/s * 8 = 96000 bit/s for audio. 640*480*3 = 921600 for the video
  // bitrate. In 100 ns units, 666666 is about 66.7 ms per frame (15 fps) and 30000000 is a 3 s
  // key-frame spacing.
  WMProfile p;
  ASSERT_EQ(CASFProfileUtils::MakeProfile(44100, 2, 16, 640, 480, &p), S_OK);
  ASSERT_EQ(p.streams.size(), 2u);
  const WMStreamConfig& a = p.streams[0];
  EXPECT_EQ(a.streamNumber, 1);
  EXPECT_EQ(a.mediaType.subtype, WMMEDIASUBTYPE_WMAudioV8);
  const WAVEFORMATEX* wf = AudioFormat(a.mediaType);
  ASSERT_NE(wf, nullptr);
  EXPECT_EQ(wf->wFormatTag, 0x0161);
  EXPECT_EQ(wf->nSamplesPerSec, 44100u);
  EXPECT_EQ(wf->nChannels, 2);
  EXPECT_EQ(wf->nAvgBytesPerSec, 12000u);
  EXPECT_EQ(a.bitrate, 96000u);
  EXPECT_EQ(a.streamName, "Audio Stream");
  EXPECT_EQ(a.connectionName, "Audio");
  EXPECT_EQ(a.bufferWindowMs, 3000u);

  const WMStreamConfig& v = p.streams[1];
  EXPECT_EQ(v.streamNumber, 2);
  EXPECT_EQ(v.mediaType.subtype, WMMEDIASUBTYPE_WMV2);
  EXPECT_EQ(v.bitrate, 921600u);
  EXPECT_EQ(v.maxKeyFrameSpacing, 30000000);
  EXPECT_EQ(v.quality, 75u);
  EXPECT_EQ(v.complexity, 2);
  EXPECT_EQ(v.streamName, "Video Stream");
  EXPECT_EQ(v.connectionName, "Video");
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(v.mediaType.Format());
  EXPECT_EQ(vih->AvgTimePerFrame, 666666);
  EXPECT_EQ(vih->dwBitRate, 921600u);
  EXPECT_EQ(vih->rcSource.right, 640);
  EXPECT_EQ(vih->rcTarget.bottom, 480);
  EXPECT_EQ(vih->bmiHeader.biWidth, 640);
  EXPECT_EQ(vih->bmiHeader.biHeight, 480);

  // A zero picture size yields an audio-only profile whose one stream still carries number 1.
  ASSERT_EQ(CASFProfileUtils::MakeProfile(44100, 2, 16, 0, 0, &p), S_OK);
  ASSERT_EQ(p.streams.size(), 1u);
  EXPECT_EQ(p.streams[0].streamNumber, 1);
}

// Starts from a PCM type of the given rate, channels and bits, then overwrites the subtype, the
// format tag and the byte rate. This lets each candidate declare any byte rate regardless of its
// sample layout.
CMediaType Wma(WORD tag, DWORD rate, WORD channels, WORD bits, DWORD bytesPerSecond) {
  CMediaType mt = MakePcmType(rate, channels, bits);
  mt.SetSubtype(FourccGuid(tag));
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
  wf->wFormatTag = tag;
  wf->nAvgBytesPerSec = bytesPerSecond;
  return mt;
}

// The cases show the rule: among formats of the requested subtype with exactly the same rate,
// channels and bits, the lowest byte rate not below 12000 wins. In the first case the wma codec
// offers 20000, 16000 and 11999 for 44100/2/16, so 16000 is chosen. In the second case the codec
// listed earlier offers 12000.
TEST(RecordProfile, AudioFormatIsTheExactOneClosestAboveTwelveThousandBytes) {
  const WMCodecInfo other{"other", {Wma(0x0160, 44100, 2, 16, 12000)}};
  const WMCodecInfo wma{"wma",
                        {Wma(0x0161, 44100, 2, 16, 20000), Wma(0x0161, 44100, 2, 16, 16000),
                         Wma(0x0161, 44100, 2, 16, 11999), Wma(0x0161, 48000, 2, 16, 12000),
                         Wma(0x0161, 44100, 1, 16, 12000), Wma(0x0161, 22050, 1, 16, 3000)}};
  const WMCodecInfo second{"second", {Wma(0x0161, 44100, 2, 16, 12000)}};
  struct Case {
    std::vector<WMCodecInfo> codecs;
    DWORD rate;
    WORD channels, bits;
    DWORD expected;  // 0: none
  } cases[] = {
      {{other, wma, second}, 44100, 2, 16, 16000},  // the first codec of the kind decides
      {{other, second, wma}, 44100, 2, 16, 12000},
      {{wma}, 48000, 2, 16, 12000},
      {{wma}, 44100, 1, 16, 12000},
      {{wma}, 22050, 1, 16, 0},  // only below 12 000
      {{wma}, 44100, 2, 8, 0},   // no format of these bits
      {{other}, 44100, 2, 16, 0},
  };
  for (const Case& c : cases) {
    CMediaType got;
    const bool found =
        CASFProfileUtils::MatchAudioFormat(c.codecs, WMMEDIASUBTYPE_WMAudioV8, c.rate, c.channels, c.bits, &got);
    // An expected value of 0 means no format may be found; the streamed values name the failing
    // case.
    ASSERT_EQ(found, c.expected != 0) << c.rate << "/" << c.channels << "/" << c.bits;
    if (found) {
      EXPECT_EQ(AudioFormat(got)->nAvgBytesPerSec, c.expected);
    }
  }
}

// ---- Audio source ----

struct Sample {
  // Owns a one-buffer allocator and the single sample taken from it. The destructor releases the
  // sample before decommitting, so the buffer goes back to the allocator first.
  CMemAllocator* allocator = nullptr;
  IMediaSample* sample = nullptr;
  explicit Sample(LONG size) {
    HRESULT hr = S_OK;
    allocator = new CMemAllocator("test", nullptr, &hr);
    allocator->NonDelegatingAddRef();
    // The fields are count 1, size `size`, alignment 1 and prefix 0: one buffer large enough for
    // one test chunk.
    ALLOCATOR_PROPERTIES want{1, size, 1, 0}, got{};
    allocator->SetProperties(&want, &got);
    allocator->Commit();
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
  }
  ~Sample() {
    if (sample) sample->Release();
    allocator->Decommit();
    allocator->NonDelegatingRelease();
  }
  BYTE* Data() {
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    return p;
  }
};

struct AudioSource {
  // The filter is created with the struct and released in its destructor; pin() returns a borrowed
  // pointer.
  CAudioInputSource* filter = CAudioInputSource::CreateInstance();
  ~AudioSource() { filter->NonDelegatingRelease(); }
  CAudioInputSourcePin* pin() { return filter->Pin(); }
};

// 16 bits, 50 ms, 44100 Hz and 2 channels give 44100*2*2*50/1000 = 8820 bytes per chunk and 176400
// bytes per second, with a pool of ten chunks.
TEST(RecordAudioSource, PoolOfTenChunksDropsWhatDoesNotFit) {
  LogCapture log;
  AudioSource a;
  ASSERT_EQ(a.filter->SetFormat(16, 50, 44100, 2), S_OK);
  EXPECT_EQ(a.pin()->ChunkSize(), 8820u);
  EXPECT_EQ(a.pin()->FreeCount(), 10u);
  CMediaType mt;
  ASSERT_EQ(a.pin()->GetMediaType(&mt), S_OK);
  EXPECT_EQ(mt.lSampleSize, 8820u);
  EXPECT_EQ(AudioFormat(mt)->nAvgBytesPerSec, 176400u);

  std::vector<uint8_t> chunk(8820, 7);
  a.filter->SetAudioData(chunk.data(), 8821);  // longer than a chunk: never copied
  EXPECT_EQ(a.pin()->FilledCount(), 0u);
  // The two empty calls each still take a pool chunk: the eight full chunks that follow bring the
  // filled count to exactly ten.
  a.filter->SetAudioData(nullptr, 0);
  a.filter->SetAudioData(nullptr, 0);
  for (int i = 0; i < 8; ++i) a.filter->SetAudioData(chunk.data(), 8820);
  EXPECT_EQ(a.pin()->FilledCount(), 10u);
  // With the pool full, these three chunks are dropped, and the counts stay at ten filled and none
  // free.
  for (int i = 0; i < 3; ++i) a.filter->SetAudioData(chunk.data(), 8820);
  EXPECT_EQ(a.pin()->FilledCount(), 10u);
  EXPECT_EQ(a.pin()->FreeCount(), 0u);
  const std::string text = log.Text();
  // One error line for the oversized chunk and one for the run of three drops.
  size_t errors = 0;
  // Counts every occurrence by restarting each search one character past the previous hit.
  for (size_t at = text.find("SetAudioData error"); at != std::string::npos; at = text.find("SetAudioData error", at + 1))
    ++errors;
  EXPECT_EQ(errors, 2u) << text;
  EXPECT_NE(text.find("==============SetAudioData error m_listTempData.empty(), m_listBufferData.size()=10"),
            std::string::npos)
      << text;
  // The per-chunk lines are not written at the default level.
  EXPECT_EQ(text.find("SetAudioData m_listTempData.size()"), std::string::npos) << text;
}

TEST(RecordAudioSource, SamplesCarryTheirLengthAndUnderrunsAreSilent) {
  LogCapture log;
  AudioSource a;
  ASSERT_EQ(a.filter->SetFormat(16, 50, 44100, 2), S_OK);
  // One sample buffer the size of a full chunk, reused for every FillBuffer call below.
  Sample s(8820);
  ASSERT_NE(s.sample, nullptr);

  std::vector<uint8_t> shortChunk(400, 0x33);
  // A short chunk yields a short sample. Its end time is 400*10000000/176400 = 22675 in 100 ns
  // units, after integer division.
  a.filter->SetAudioData(shortChunk.data(), 400);
  std::memset(s.Data(), 0x55, 8820);
  ASSERT_EQ(a.pin()->FillBuffer(s.sample), S_OK);
  EXPECT_EQ(s.sample->GetActualDataLength(), 400);
  EXPECT_EQ(s.Data()[399], 0x33);
  REFERENCE_TIME start = -1, end = -1;
  ASSERT_EQ(s.sample->GetTime(&start, &end), S_OK);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 400LL * 10000000 / 176400);
  EXPECT_EQ(s.sample->IsSyncPoint(), S_OK);

  // Nothing captured: after a bounded wait the sample is silence, never what it held before.
  std::memset(s.Data(), 0x55, 8820);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(a.pin()->FillBuffer(s.sample), S_OK);
  const auto waited = std::chrono::steady_clock::now() - began;
  EXPECT_GE(waited, std::chrono::milliseconds(a.pin()->UnderrunWaitMs() - 5));
  EXPECT_LT(waited, std::chrono::milliseconds(a.pin()->UnderrunWaitMs() + 500));
  EXPECT_EQ(s.sample->GetActualDataLength(), 8820);
  EXPECT_TRUE(std::all_of(s.Data(), s.Data() + 8820, [](BYTE b) { return b == 0; }));
  REFERENCE_TIME start2 = 0, end2 = 0;
  ASSERT_EQ(s.sample->GetTime(&start2, &end2), S_OK);
  EXPECT_EQ(start2, end);  // the stream has no gaps
  // 500000 units is 50 ms, one full 8820-byte chunk of silence placed right after the short one.
  EXPECT_EQ(end2, end + 500000);
  EXPECT_NE(log.Text().find("CAudioInputSourcePin::FillBuffer m_listBufferData.empty() 数据同步有问题"),
            std::string::npos);
  // Still nothing: silence keeps coming one period per chunk, so the sound keeps time.
  const auto again = std::chrono::steady_clock::now();
  // Four further underruns should take about 4 × 50 ms = 200 ms, with -10 ms and +150 ms of slack
  // for scheduling.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(a.pin()->FillBuffer(s.sample), S_OK);
  const auto four = std::chrono::steady_clock::now() - again;
  EXPECT_GE(four, std::chrono::milliseconds(4 * 50 - 10));
  EXPECT_LT(four, std::chrono::milliseconds(4 * 50 + 150));
}

TEST(RecordVideoSource, FrameTimesCountFromTheStartOffset) {
  // Released by hand at the end, so a failed ASSERT before that point leaks the filter.
  CVideoInputSource* v = CVideoInputSource::CreateInstance();
  ASSERT_EQ(v->SetFormat(64, 48), S_OK);
  CMediaType mt;
  ASSERT_EQ(v->Pin()->GetMediaType(&mt), S_OK);
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(mt);
  EXPECT_EQ(bih->biHeight, 48);  // bottom-up
  // 64 pixels × 3 bytes × 48 rows = 9216 bytes per picture.
  EXPECT_EQ(mt.lSampleSize, 64u * 3 * 48);
  EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format())->dwBitRate, 64u * 3 * 48 * 160);
  // The offset is in 100 ns units, so the first frame's time must be at least 1000000 (100 ms),
  // with 60 ms of slack above.
  v->SetStartOffset(v->ClockTime() - 1000000);  // 100 ms ago
  std::vector<uint8_t> frame(64 * 3 * 48 + 100, 9);  // longer than a picture: only a picture is taken
  v->SetLatestFrame(frame.data(), frame.size());
  Sample s(64 * 3 * 48);
  ASSERT_EQ(v->Pin()->FillBuffer(s.sample), S_OK);
  REFERENCE_TIME start = 0, end = 0;
  ASSERT_EQ(s.sample->GetTime(&start, &end), S_OK);
  EXPECT_GE(start, 1000000);
  EXPECT_LT(start, 1000000 + 600000);
  // One frame at 15 fps, here as 666667, while the profile declares 666666.
  EXPECT_EQ(end - start, 666667);
  EXPECT_EQ(s.sample->GetActualDataLength(), 64 * 3 * 48);
  EXPECT_EQ(s.Data()[64 * 3 * 48 - 1], 9);
  v->NonDelegatingRelease();
}

// ---- Whole recordings (fake capture) ----

IRecord* NewRecorder() { return new CRecordGraph; }

// Each case must fail Init (0), then Start still returns 0 and Stop returns 1, and no file may
// exist. The cases are a missing name, an absent capture device, bits no audio format matches, a
// picture size with no frame source, and a negative width.
TEST(Recording, InitRefusals) {
  auto fake = FakeCaptureDevice::Install();
  TestFrames frames;
  struct Case {
    const char* file;
    int width, height;
    IOutputImageData* frames;
    uint16_t bits;
    bool absent;
    const char* logged;
  } cases[] = {
      {nullptr, 0, 0, nullptr, 16, false, "CRecordGraph::Init Error, pFileName==NULL"},
      {"a.wma", 0, 0, nullptr, 16, true, "m_CDSoundRecord.Init(50,44100,16,2) Error"},
      {"a.wma", 0, 0, nullptr, 8, false, "CASFProfileUtils::ConfigureFilterUsingProfile MatchAudioFormat Error"},
      {"a.wmv", 320, 240, nullptr, 16, false, "CRecordGraph::Init Error"},
      {"a.wmv", -320, 240, &frames, 16, false, "CRecordGraph::Init Error"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    // Set on every pass, so one case's absent device does not carry into the next.
    fake->SetAbsent(c.absent);
    IRecord* r = NewRecorder();
    // An empty path stands for "no file"; Init then receives nullptr and the file check is
    // skipped.
    const std::string path = c.file ? TempDir() + "/" + c.file : "";
    EXPECT_EQ(r->Init(c.file ? path.c_str() : nullptr, c.width, c.height, c.frames, 50, 44100, c.bits, 2), 0)
        << c.logged;
    EXPECT_EQ(r->Start(), 0);
    EXPECT_EQ(r->Stop(), 1);
    r->Release();
    EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    if (c.file) {
      EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
  }
}

TEST(Recording, NoPictureSizeRecordsTheSoundAlone) {
  auto fake = FakeCaptureDevice::Install();
  const std::string path = TempDir() + "/sound.wma";
  TestFrames frames;
  IRecord* r = NewRecorder();
  // A zero picture size makes this a sound recording even though a frame source is passed, and the
  // later check requires that it is never called.
  ASSERT_EQ(r->Init(path.c_str(), 0, 0, &frames, 50, 44100, 16, 2), 1);
  ASSERT_EQ(r->Start(), 1);
  int64_t fed = 0;
  {
    ToneFeeder feed(fake);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    fed = feed.Stop();
  }
  // Everything captured before the stop is in the file, also the chunks still queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(r->Stop(), 1);
  r->Release();
  EXPECT_EQ(frames.calls.load(), 0);  // nothing pulled for a sound recording

  const rc::Recording rec = rc::Inspect(path);
  ASSERT_TRUE(rec.opened) << rec.error;
  EXPECT_TRUE(rec.readToEnd);
  ASSERT_EQ(rec.streams.size(), 1u);
  EXPECT_EQ(rec.streams[0].number, 1);
  EXPECT_EQ(rec.streams[0].codec, "wmav2");
  EXPECT_EQ(rec.streams[0].rate, 44100);
  EXPECT_EQ(rec.streams[0].channels, 2);
  EXPECT_EQ(rec.streams[0].declaredBitrate, 96000);
  EXPECT_NEAR(rec.durationSeconds, 2.0, 0.35);

  int rate = 0;
  const std::vector<float> pcm = rc::DecodeAudio(path, &rate);
  ASSERT_EQ(rate, 44100);
  ASSERT_GT(pcm.size(), 44100u);
  // 100 ms of silence first (the two chunks the start queues), then the tone.
  float lead = 0, later = 0;
  // 4410 is the 100 ms silent lead at 44100. The lead is checked only up to 4000 and the tone only
  // from 8000, both clear of the boundary.
  for (size_t i = 0; i < 4000; ++i) lead = std::max(lead, std::fabs(pcm[i]));
  for (size_t i = 8000; i < 30000; ++i) later = std::max(later, std::fabs(pcm[i]));
  EXPECT_LT(lead, 0.02f);
  EXPECT_GT(later, 0.15f);
  EXPECT_GE(static_cast<int64_t>(pcm.size()), 4410 + fed);
  float last = 0;
  // The window runs from 2000 to 100 samples before where the fed tone should end (4410 + fed). It
  // must still be loud, which fails if the final chunks were dropped at Stop.
  for (size_t i = static_cast<size_t>(4410 + fed - 2000); i < static_cast<size_t>(4410 + fed - 100); ++i)
    last = std::max(last, std::fabs(pcm[i]));
  size_t lastLoud = 0;
  for (size_t i = 0; i < pcm.size(); ++i)
    if (std::fabs(pcm[i]) > 0.15f) lastLoud = i;
  EXPECT_GT(last, 0.15f) << "the last captured chunks are missing: tone ends at " << lastLoud << ", fed "
                         << 4410 + fed << ", decoded " << pcm.size();
}

TEST(Recording, PictureAndSoundAtSizesIncludingOddOnes) {
  struct Case {
    int width, height;
  } cases[] = {{320, 240}, {161, 121}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto fake = FakeCaptureDevice::Install();
    const std::string path = TempDir() + "/video-" + std::to_string(c.width) + ".wmv";
    TestFrames frames;
    frames.noise = false;
    IRecord* r = NewRecorder();
    ASSERT_EQ(r->Init(path.c_str(), c.width, c.height, &frames, 50, 44100, 16, 2), 1);
    ASSERT_EQ(r->Start(), 1);
    {
      ToneFeeder feed(fake);
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    }
    EXPECT_EQ(r->Stop(), 1);
    r->Release();
    EXPECT_GT(frames.calls.load(), 20);

    const rc::Recording rec = rc::Inspect(path);
    ASSERT_TRUE(rec.opened) << rec.error;
    EXPECT_TRUE(rec.readToEnd);
    ASSERT_EQ(rec.streams.size(), 2u);
    const rc::Stream* audio = rec.Find(1);
    const rc::Stream* video = rec.Find(2);
    ASSERT_TRUE(audio && video);
    EXPECT_EQ(audio->codec, "wmav2");
    EXPECT_EQ(video->codec, "wmv2");
    // The width is rounded up to even, so 161 becomes 162 while the height stays 121. About 30
    // packets in 2 s matches 15 fps.
    EXPECT_EQ(video->width, (c.width + 1) & ~1);
    EXPECT_EQ(video->height, c.height);
    EXPECT_NEAR(video->packets, 30, 6);
    // Video times start where audio time 0 is, not at the machine's uptime.
    EXPECT_GE(video->firstSeconds, 0.0);
    EXPECT_LT(video->firstSeconds, 0.3);
    EXPECT_NEAR(rec.durationSeconds, 2.2, 0.4);  // the stop waits for the queued sound
    const std::vector<rc::Picture> pictures = rc::DecodeVideo(path);
    ASSERT_GT(pictures.size(), 20u);
    for (const rc::Picture& p : pictures) {
      EXPECT_GT(p.topLuma, p.bottomLuma + 100) << "picture at " << p.seconds << " s is upside down";
    }
  }
}

}  // namespace

namespace {

// Splits each line at its first '=', so values may themselves contain '='. Lines without '=' are
// ignored, and a repeated key keeps its last value.
std::map<std::string, std::string> KeyValues(const std::string& text) {
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

TEST(Recording, DiskFullStopsWithAnErrorAndAPlayablePartialFile) {
  const std::string out = TempDir() + "/diskfull.out";
  // The helper records into a small file system at the given path with the size argument 1280*1024
  // = 1310720. It writes key=value lines to `out`, and the test waits at most 90 s for it.
  testing_support::ChildProcess helper(std::string(SUITE_TEST_BIN_DIR) + "/tapewright_diskfull_helper",
                                       {TempDir() + "/small-fs", std::to_string(1280 * 1024)}, out);
  ASSERT_TRUE(helper.Started());
  const int code = helper.Wait(90000);
  const std::string text = testing_support::ReadFileText(out);
  // Exit code 2 means the helper could not set up its small file system, so the test is skipped,
  // not failed.
  if (code == 2) GTEST_SKIP() << "no private small file system here: " << text;
  ASSERT_EQ(code, 0) << text;
  auto kv = KeyValues(text);
  ASSERT_EQ(kv["start"], "ok") << text;
  EXPECT_EQ(kv["noticed"], "1") << text;
  EXPECT_EQ(kv["write_error"], "0x80070070") << text;  // disk full
  EXPECT_EQ(kv["stop"], "0") << text;                  // reported, not hidden
  // Stop must return within 5 s even though writes are failing.
  EXPECT_LT(std::stod(kv["stop_seconds"]), 5.0) << text;
  ASSERT_EQ(kv["file"], "1") << text;
  EXPECT_EQ(kv["opened"], "1") << text;
  EXPECT_EQ(kv["read_to_end"], "1") << text;
  EXPECT_EQ(kv["streams"], "2") << text;
  EXPECT_GT(std::stod(kv["duration"]), 1.0) << text;
  EXPECT_GT(std::stoi(kv["video_packets"]), 10) << text;
  // Prints the helper's report so the measured values show up in the test log.
  std::printf("%s", text.c_str());
}

}  // namespace
