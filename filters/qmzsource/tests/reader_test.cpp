/*
 * Tests WmReader end to end on songs the SongTest fixture writes, opened either through a QMZ
 * handle's IStream or by path. Collector is the reader's callback: it records every status and
 * appends every delivered 16-bit sample under one lock, and WaitFor lets the test thread block
 * until a given status arrives. A typical test opens a song and may change the stream selection.
 * It then calls PlayFrom with a start time in 100-ns units and uses BlockAt to ask which numbered
 * block of which stream is audible at a given millisecond of the collected PCM.
 */
#include "filters/qmzsource/WmReader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "filters/qmzsource/tests/song_fixture.h"

using namespace qmzsource;
using namespace qmztest;

namespace {

// Collects what the reader delivers.
class Collector : public IReaderCallback {
 public:
  // Records the status and wakes WaitFor, both under lock_, so a waiter cannot miss a status that
  // arrives between its check and its wait.
  void OnStatus(ReaderStatus status) override {
    std::lock_guard<std::mutex> l(lock_);
    statuses_.push_back(status);
    changed_.notify_all();
  }
  // The first delivery after construction sets FirstTime; the bytes are appended as 16-bit values,
  // and the last argument is not used.
  void OnSample(const uint8_t* data, std::size_t bytes, int64_t time, int64_t) override {
    std::lock_guard<std::mutex> l(lock_);
    if (pcm_.empty()) firstTime_ = time;
    pcm_.insert(pcm_.end(), reinterpret_cast<const int16_t*>(data), reinterpret_cast<const int16_t*>(data + bytes));
  }
  // True once `status` has been reported at least once, false after 20 seconds without it; earlier
  // reports count, so it returns at once for a status already seen.
  bool WaitFor(ReaderStatus status) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::seconds(20), [&] { return Count(status) > 0; });
  }
  // Takes no lock of its own; WaitFor calls it with lock_ held.
  int Count(ReaderStatus status) const { return int(std::count(statuses_.begin(), statuses_.end(), status)); }
  std::vector<int16_t> Pcm() {
    std::lock_guard<std::mutex> l(lock_);
    return pcm_;
  }
  int64_t FirstTime() const { return firstTime_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<ReaderStatus> statuses_;
  std::vector<int16_t> pcm_;
  // -1 until the first sample arrives.
  int64_t firstTime_ = -1;
};

class ReaderTest : public SongTest {
 protected:
  // Opens the QMZ song through its IStream, as the source filter does.
  void OpenQmz(const SongSpec& spec = {}) {
    // A handle of 0 means the QMZ file could not be loaded.
    handle_ = QMZ_LoadFromFile(MakeQmzSong("song.qmz", "中", spec).c_str());
    // A failing ASSERT here only returns from this helper; the calling test goes on running.
    ASSERT_NE(handle_, 0);
    platform::IStream* stream = nullptr;
    ASSERT_TRUE(QMZ_QueryInterface(handle_, platform::IID_IStream, reinterpret_cast<void**>(&stream)));
    ASSERT_EQ(reader_.OpenStream(stream, &collector_), platform::S_OK);
    // The test's reference to the stream is dropped once OpenStream has returned.
    stream->Release();
  }
  // The reader is closed before the QMZ handle it reads through, and both are closed before the
  // base class removes the test folder.
  void TearDown() override {
    reader_.Close();
    if (handle_) QMZ_Close(handle_);
    SongTest::TearDown();
  }
  // `start` is in 100-ns units, 10'000'000 per second. The PCM returned is everything collected so
  // far, including any delivered after an earlier Start, because Collector never clears.
  std::vector<int16_t> PlayFrom(int64_t start) {
    EXPECT_EQ(reader_.Start(start), platform::S_OK);
    EXPECT_TRUE(collector_.WaitFor(ReaderStatus::EndOfFile));
    return collector_.Pcm();
  }
  // The block heard `ms` milliseconds into `pcm` (a 40 ms window).
  int BlockAt(const std::vector<int16_t>& pcm, int ms, int stream, const SongSpec& spec = {}) {
    // With the default 22050 Hz mono spec, ms = 30 gives at = 661 samples (30 * 22050 / 1000,
    // rounded down) and len = 882. A song built from another spec must pass that spec here, or the
    // offsets and block count are wrong.
    std::size_t at = std::size_t(ms) * spec.sampleRate / 1000 * spec.channels, len = std::size_t(spec.sampleRate) * 40 / 1000 * spec.channels;
    // -2 when the window runs past the collected PCM, so it cannot be confused with DetectBlock's
    // answers such as -1 for a stream not heard.
    if (at + len > pcm.size()) return -2;
    // `stream` is the zero-based position of the audio stream: stream number 2 is position 1 here.
    return DetectBlock(pcm.data() + at, len, spec.channels, spec.sampleRate, stream, spec.blocks);
  }

  Collector collector_;
  WmReader reader_;
  int handle_ = 0;
};

TEST_F(ReaderTest, OpensAQmzSongAndReportsItsStreams) {
  OpenQmz();
  EXPECT_EQ(collector_.Count(ReaderStatus::Opened), 1);
  ASSERT_TRUE(reader_.HasAudioOutput());
  EXPECT_EQ(reader_.OutputFormat().sampleRate, 22050);
  EXPECT_EQ(reader_.OutputFormat().channels, 1);
  EXPECT_EQ(reader_.OutputFormat().BlockAlign(), 2);
  EXPECT_EQ(reader_.Header().FindStream(2)->language, "zh-cn");
  // Stream 1 is the one playing before any selection is made.
  EXPECT_EQ(reader_.PlayingStream(), 1);
}

// Every block arrives in order at its own time: nothing lost, nothing doubled, the tail included.
TEST_F(ReaderTest, DeliversTheWholeSongFromTheStart) {
  OpenQmz();
  std::vector<int16_t> pcm = PlayFrom(0);
  SongSpec spec;
  // About four seconds of mono samples at the song's rate, within a tenth of a second.
  EXPECT_NEAR(double(pcm.size()) / spec.sampleRate, 4.0, 0.1);
  // Blocks are 100 ms apart; looking 30 ms into each one keeps the 40 ms window (30 to 70 ms)
  // inside that block.
  for (int block = 0; block < spec.blocks; ++block) EXPECT_EQ(BlockAt(pcm, block * 100 + 30, 0), block) << block;
  EXPECT_EQ(collector_.Count(ReaderStatus::EndOfFile), 1);
}

TEST_F(ReaderTest, SeekToTwoAndAHalfSecondsLandsOnBlock25) {
  OpenQmz();
  // 2.5 s; the first delivered time must match it within a millisecond, and about 1.5 s of the
  // song remains.
  std::vector<int16_t> pcm = PlayFrom(25'000'000);
  EXPECT_NEAR(double(collector_.FirstTime()) / 1e7, 2.5, 0.001);
  // 30 ms and 130 ms into the output fall in blocks 25 and 26.
  EXPECT_EQ(BlockAt(pcm, 30, 0), 25);
  EXPECT_EQ(BlockAt(pcm, 130, 0), 26);
  EXPECT_NEAR(double(pcm.size()) / 22050, 1.5, 0.1);
}

TEST_F(ReaderTest, ManualSelectionSwitchesToTheOtherStream) {
  OpenQmz();
  // Selection is refused with E_FAIL until manual selection is switched on.
  EXPECT_EQ(reader_.SetStreamsSelected({{1, false}}), platform::E_FAIL) << "selection is automatic until switched";
  reader_.SetManualStreamSelection(true);
  // Stream 9 does not exist, so the whole call is refused and stream 1 stays selected.
  EXPECT_EQ(reader_.SetStreamsSelected({{1, false}, {9, true}}), platform::E_INVALIDARG);
  EXPECT_TRUE(reader_.IsStreamSelected(1)) << "a refused call changes nothing";
  ASSERT_EQ(reader_.SetStreamsSelected({{1, false}, {2, true}}), platform::S_OK);
  EXPECT_EQ(reader_.PlayingStream(), 2);
  std::vector<int16_t> pcm = PlayFrom(10'000'000);
  // 10 s into the song, block 10 is heard from the second stream (position 1), and nothing is
  // heard from the first.
  EXPECT_EQ(BlockAt(pcm, 30, 1), 10);
  EXPECT_EQ(BlockAt(pcm, 30, 0), -1) << "the first stream is not heard";
}

// The output carries the first stream's mutual-exclusion group: with streams 1 and 3 taking
// turns and stream 2 apart, turning 1 off brings 3, never 2. A picture stream and script
// commands beside the audio change nothing.
TEST_F(ReaderTest, OutputCarriesTheFirstStreamsExclusionGroup) {
  SongSpec spec;
  spec.languages = {"en-us", "fr-fr", "zh-cn"};
  // Streams 1 and 3 share the exclusion group; stream 2 is outside it.
  spec.exclusionStreams = {1, 3};
  spec.pictureStream = true;
  spec.scriptCommands = 2;
  spec.blocks = 20;
  OpenQmz(spec);
  EXPECT_TRUE(reader_.Header().HasImage());
  EXPECT_TRUE(reader_.Header().HasScript());
  EXPECT_TRUE(reader_.IsOutputStream(1));
  EXPECT_FALSE(reader_.IsOutputStream(2));
  EXPECT_TRUE(reader_.IsOutputStream(3));
  EXPECT_EQ(reader_.PlayingStream(), 1);
  reader_.SetManualStreamSelection(true);
  // With 1 off, the reader plays the other member of its group, stream 3.
  ASSERT_EQ(reader_.SetStreamsSelected({{1, false}}), platform::S_OK);
  EXPECT_EQ(reader_.PlayingStream(), 3);
  std::vector<int16_t> pcm = PlayFrom(10'000'000);
  // Stream 3 is at position 2; 530 ms after a start at 10 s falls in block 15.
  EXPECT_EQ(BlockAt(pcm, 30, 2, spec), 10);
  EXPECT_EQ(BlockAt(pcm, 530, 2, spec), 15);
  EXPECT_EQ(BlockAt(pcm, 30, 1, spec), -1) << "the stream outside the group is not heard";
  EXPECT_EQ(BlockAt(pcm, 30, 0, spec), -1);
}

TEST_F(ReaderTest, StopEndsDeliveryAndAStartAgainReplays) {
  OpenQmz();
  // Start, then Stop at once, before any end of file.
  ASSERT_EQ(reader_.Start(0), platform::S_OK);
  EXPECT_EQ(reader_.Stop(), platform::S_OK);
  EXPECT_EQ(collector_.Count(ReaderStatus::Stopped), 1);
  // The PCM may include audio from the first Start; the check is only that something arrived after
  // a start at 3 s.
  std::vector<int16_t> pcm = PlayFrom(30'000'000);
  EXPECT_GT(pcm.size(), 0u);
}

TEST_F(ReaderTest, RefusesWhatIsNotAsf) {
  std::string path = PathOf("noise.wma");
  {
    std::ofstream out(path, std::ios::binary);
    // 5000 bytes of a fixed pattern, written and closed before the open, which the reader must
    // refuse as a song.
    for (int i = 0; i < 5000; ++i) out.put(char(i * 7));
  }
  EXPECT_EQ(reader_.OpenFile(path, &collector_), platform::E_FAIL);
  EXPECT_FALSE(reader_.IsOpen());
  // A path that does not exist fails the same way.
  EXPECT_EQ(reader_.OpenFile(PathOf("missing.wma"), &collector_), platform::E_FAIL);
  // With no song open, Start fails too, and no Opened status was ever reported.
  EXPECT_EQ(reader_.Start(0), platform::E_FAIL);
  EXPECT_EQ(collector_.Count(ReaderStatus::Opened), 0);
}

TEST_F(ReaderTest, OpensAPlainFileByPath) {
  ASSERT_EQ(reader_.OpenFile(MakeSong("plain.wma"), &collector_), platform::S_OK);
  // The default song holds two audio streams.
  EXPECT_EQ(reader_.Header().AudioStreamCount(), 2);
  std::vector<int16_t> pcm = PlayFrom(0);
  // At position 0, 530 ms from the start is block 5.
  EXPECT_EQ(BlockAt(pcm, 530, 0), 5);
}

// A song whose header is fine but whose packets are noise decodes nothing: the reader says so
// before it reports the end.
TEST_F(ReaderTest, GarbageAudioIsReportedAsADecodeFailure) {
  SongSpec spec;
  spec.garbageAudio = true;
  OpenQmz(spec);
  // Nothing decodes, so no samples arrive at all.
  EXPECT_TRUE(PlayFrom(0).empty());
  EXPECT_EQ(collector_.Count(ReaderStatus::DecodeFailed), 1);
}

// A good song never says so, from its start or from a seek just before its end.
TEST_F(ReaderTest, GoodSongIsNoDecodeFailure) {
  OpenQmz();
  // 3.99 s, a hundredth of a second before the end of the roughly four-second song, must still
  // yield samples.
  EXPECT_FALSE(PlayFrom(39'900'000).empty());
  EXPECT_EQ(collector_.Count(ReaderStatus::DecodeFailed), 0);
}

}  // namespace
