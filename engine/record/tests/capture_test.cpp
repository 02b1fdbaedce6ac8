// Sound capture: the capture buffer's positions and notifications, and the chunk reader on the
// fake capture device (deterministic: the test hands the bytes over itself).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "engine/record/DSoundFrame.h"
#include "platform/audio/dsoundcapture.h"

using namespace platform;

namespace {

// Chunk bytes are rate × block align × period / 1000: 44100·4·50/1000 = 8820, 8000·1·50/1000 =
// 400, 22050·2·20/1000 = 882. The ring is four chunks.
TEST(SoundCaptureFormat, ChunkAndRingFollowTheFormat) {
  struct Case {
    uint16_t bits, channels;
    uint32_t rate;
    uint16_t period;
    DWORD bytesPerSecond;
    WORD blockAlign;
    uint32_t chunk;
  } cases[] = {
      {16, 2, 44100, 50, 176400, 4, 8820},
      {8, 1, 8000, 50, 8000, 1, 400},
      {16, 1, 22050, 20, 44100, 2, 882},
  };
  for (const Case& c : cases) {
    CDSoundInDevice device;
    ASSERT_EQ(device.SetFormat(c.bits, c.channels, c.rate, c.period), 1);
    EXPECT_EQ(device.Format().nAvgBytesPerSec, c.bytesPerSecond);
    EXPECT_EQ(device.Format().nBlockAlign, c.blockAlign);
    EXPECT_EQ(device.Format().wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(device.ChunkSize(), c.chunk);
    EXPECT_EQ(device.Description().dwBufferBytes, 4 * c.chunk);
    // The description must point at the device's own format member, so it stays valid for as long
    // as the device does.
    EXPECT_EQ(device.Description().lpwfxFormat, &device.Format());
  }
  CDSoundInDevice none;
  // A zero period gives a zero-byte chunk, which SetFormat refuses with 0.
  EXPECT_EQ(none.SetFormat(16, 2, 44100, 0), 0);  // a period of nothing makes no chunk
}

// Releases in the reverse order of acquisition; any member may still be null when an ASSERT ends
// the test early.
struct Buffer {
  IDirectSoundCapture8* capture = nullptr;
  IDirectSoundCaptureBuffer8* buffer = nullptr;
  IDirectSoundNotify* notify = nullptr;
  ~Buffer() {
    if (notify) notify->Release();
    if (buffer) buffer->Release();
    if (capture) capture->Release();
  }
};

// Block align and byte rate follow from channels and bits; e.g. 2 channels of 16 bits at 44100
// give 4 and 176400.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Each buffer size is a whole number of that format's blocks (400 = 100×4, 600 = 100×6, 1200 =
// 100×12), so only the format itself can be refused, and the out pointer must stay null.
TEST(SoundCaptureBuffer, RefusesFormatsItCannotCapture) {
  auto fake = FakeCaptureDevice::Install();
  WAVEFORMATEX odd = Pcm(2, 44100, 16);
  odd.nBlockAlign = 3;
  WAVEFORMATEX wide = Pcm(2, 44100, 24);
  WAVEFORMATEX six = Pcm(6, 44100, 16);
  WAVEFORMATEX float_tag = Pcm(2, 44100, 16);
  float_tag.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  struct Case {
    const WAVEFORMATEX* format;
    DWORD bytes;
    HRESULT expected;
  } cases[] = {
      {&odd, 400, DSERR_BADFORMAT},  {&wide, 600, DSERR_BADFORMAT},
      {&six, 1200, DSERR_BADFORMAT}, {&float_tag, 400, DSERR_BADFORMAT},
      {nullptr, 400, DSERR_BADFORMAT},
  };
  Buffer b;
  ASSERT_EQ(DirectSoundCaptureCreate8(nullptr, &b.capture, nullptr), DS_OK);
  for (const Case& c : cases) {
    DSCBUFFERDESC desc{sizeof(DSCBUFFERDESC), 0, c.bytes, 0, c.format, 0, nullptr};
    IDirectSoundCaptureBuffer8* buffer = nullptr;
    EXPECT_EQ(b.capture->CreateCaptureBuffer(&desc, &buffer, nullptr), c.expected);
    EXPECT_EQ(buffer, nullptr);
  }
  const WAVEFORMATEX good = Pcm(2, 44100, 16);
  // 402 is not a multiple of the 4-byte block, which is reported as a bad parameter rather than a
  // bad format.
  DSCBUFFERDESC partial{sizeof(DSCBUFFERDESC), 0, 402, 0, &good, 0, nullptr};  // not whole blocks
  IDirectSoundCaptureBuffer8* buffer = nullptr;
  EXPECT_EQ(b.capture->CreateCaptureBuffer(&partial, &buffer, nullptr), DSERR_INVALIDPARAM);
  // With the device absent, a valid request gets DSERR_NODRIVER. Opens() staying 0 shows that none
  // of the refused creations counted as opening the device.
  fake->SetAbsent(true);
  DSCBUFFERDESC fine{sizeof(DSCBUFFERDESC), 0, 400, 0, &good, 0, nullptr};
  EXPECT_EQ(b.capture->CreateCaptureBuffer(&fine, &buffer, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(fake->Opens(), 0);
}

// 8-bit mono uses one byte per block, so every position and size below is a byte count in a
// 400-byte ring.
TEST(SoundCaptureBuffer, PositionsNotificationsAndWrappingLocks) {
  auto fake = FakeCaptureDevice::Install();
  const WAVEFORMATEX f = Pcm(1, 8000, 8);
  Buffer b;
  ASSERT_EQ(DirectSoundCaptureCreate8(nullptr, &b.capture, nullptr), DS_OK);
  DSCBUFFERDESC desc{sizeof(DSCBUFFERDESC), 0, 400, 0, &f, 0, nullptr};
  ASSERT_EQ(b.capture->CreateCaptureBuffer(&desc, &b.buffer, nullptr), DS_OK);
  ASSERT_EQ(b.buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&b.notify)), S_OK);
  Event at0, at100, at300, stop;
  // The notification at 0 fires only when capture wraps back to the start; the DSBPN_OFFSETSTOP
  // one fires on Stop.
  const DSBPOSITIONNOTIFY positions[] = {{0, &at0}, {100, &at100}, {300, &at300}, {DSBPN_OFFSETSTOP, &stop}};
  ASSERT_EQ(b.notify->SetNotificationPositions(4, positions), DS_OK);
  // Offset 400 equals the ring size, one past the last valid position, 399.
  const DSBPOSITIONNOTIFY outside[] = {{400, &at0}};
  EXPECT_EQ(b.notify->SetNotificationPositions(1, outside), DSERR_INVALIDPARAM);

  std::vector<uint8_t> bytes(500);
  std::iota(bytes.begin(), bytes.end(), 0);
  EXPECT_FALSE(fake->Deliver(bytes.data(), 10));  // not capturing: nothing taken
  ASSERT_EQ(b.buffer->Start(DSCBSTART_LOOPING), DS_OK);
  // Notification positions can only be set while the buffer is stopped.
  EXPECT_EQ(b.notify->SetNotificationPositions(4, positions), DSERR_INVALIDCALL);

  // The 100 notification must fire exactly when byte 100 lands, not one byte early.
  ASSERT_TRUE(fake->Deliver(bytes.data(), 99));
  EXPECT_FALSE(at100.IsSignaled());
  ASSERT_TRUE(fake->Deliver(bytes.data() + 99, 1));
  EXPECT_TRUE(at100.IsSignaled());
  EXPECT_FALSE(at300.IsSignaled());
  // The reader takes the first 100 bytes; their room goes back to the capture.
  void *q1 = nullptr, *q2 = nullptr;
  DWORD m1 = 0, m2 = 0;
  ASSERT_EQ(b.buffer->Lock(0, 100, &q1, &m1, &q2, &m2, 0), DS_OK);
  EXPECT_EQ(m1, 100u);
  EXPECT_EQ(q2, nullptr);
  b.buffer->Unlock(q1, m1, q2, m2);
  // 100 + 350 = 450, which passes 300 and the ring's end, wrapping to 50. Because the first 100
  // bytes were unlocked, all of it fits, and the capture and read positions meet at 50.
  ASSERT_TRUE(fake->Deliver(bytes.data() + 100, 350));  // to 450: wraps to 50
  EXPECT_TRUE(at300.IsSignaled());
  EXPECT_TRUE(at0.IsSignaled());
  DWORD capture = 0, read = 0;
  ASSERT_EQ(b.buffer->GetCurrentPosition(&capture, &read), DS_OK);
  EXPECT_EQ(read, 50u);
  EXPECT_EQ(capture, 50u);

  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // A lock from 350 covering 100 bytes splits at the ring's end: 50 bytes at 350..399, then 50
  // bytes at 0..49, which now hold delivered byte 400.
  ASSERT_EQ(b.buffer->Lock(350, 100, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 50u);
  EXPECT_EQ(n2, 50u);
  EXPECT_EQ(static_cast<uint8_t*>(p1)[0], static_cast<uint8_t>(350));
  EXPECT_EQ(static_cast<uint8_t*>(p2)[0], static_cast<uint8_t>(400));
  b.buffer->Unlock(p1, n1, p2, n2);
  EXPECT_EQ(b.buffer->Lock(0, 401, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // more than the ring
  EXPECT_EQ(b.buffer->Lock(400, 1, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

  EXPECT_FALSE(stop.IsSignaled());
  ASSERT_EQ(b.buffer->Stop(), DS_OK);
  EXPECT_TRUE(stop.IsSignaled());
  // Seeded with 1 so that reading 0 proves GetStatus wrote it.
  DWORD status = 1;
  ASSERT_EQ(b.buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);

  // Without looping the buffer fills once and stops by itself.
  ASSERT_EQ(b.buffer->Start(0), DS_OK);
  ASSERT_TRUE(fake->Deliver(bytes.data(), 450));
  ASSERT_EQ(b.buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(stop.IsSignaled());
}

// Collects the chunks the capture hands over.
class Chunks final : public CDSoundRecord {
 public:
  void Process(const void* data, int length) override {
    std::lock_guard<std::mutex> l(m_lock);
    m_chunks.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
    m_cv.notify_all();
  }
  // Waits until `count` chunks have come (or 2 s), then a little longer for any extra one.
  std::vector<std::vector<uint8_t>> WaitFor(size_t count) {
    std::unique_lock<std::mutex> l(m_lock);
    // The second wait gives an extra chunk 60 ms to show up, so a test that checks an exact count
    // sees any overshoot. With count 0, only this wait applies.
    m_cv.wait_for(l, std::chrono::seconds(2), [&] { return m_chunks.size() >= count; });
    m_cv.wait_for(l, std::chrono::milliseconds(60), [&] { return m_chunks.size() > count; });
    return m_chunks;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<std::vector<uint8_t>> m_chunks;
};

std::vector<uint8_t> Pattern(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  // The value rises by one every 100 bytes (first, first+1, …), so a chunk taken from the wrong
  // offset compares unequal.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i / 100);
  return v;
}

TEST(SoundCaptureChunks, EveryCompleteChunkIsReadOnceAndNoPartOne) {
  auto fake = FakeCaptureDevice::Install();
  Chunks receiver;
  CDSoundInDevice device;
  ASSERT_EQ(device.SetFormat(8, 1, 8000, 50), 1);  // chunk 400 bytes, ring 1600
  ASSERT_EQ(device.Open(&receiver), 1);
  ASSERT_EQ(device.Start(), 1);

  // Half a chunk: nothing complete, the next chunk stays 0.
  const std::vector<uint8_t> sound = Pattern(4000, 1);
  ASSERT_TRUE(fake->Deliver(sound.data(), 200));
  device.OnSwitch();
  EXPECT_EQ(device.NextChunk(), 0);
  EXPECT_TRUE(receiver.WaitFor(0).empty());

  // Up to 3.5 chunks in one go: exactly chunks 0..2, the fourth is still being filled.
  ASSERT_TRUE(fake->Deliver(sound.data() + 200, 1200));
  auto got = receiver.WaitFor(3);
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(got[i], std::vector<uint8_t>(sound.begin() + 400 * i, sound.begin() + 400 * (i + 1))) << i;

  // Completing it (and wrapping into the next lap) hands over chunk 3, then chunk 0 again.
  ASSERT_TRUE(fake->Deliver(sound.data() + 1400, 600));
  got = receiver.WaitFor(5);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[3], std::vector<uint8_t>(sound.begin() + 1200, sound.begin() + 1600));
  EXPECT_EQ(got[4], std::vector<uint8_t>(sound.begin() + 1600, sound.begin() + 2000));
}

TEST(SoundCaptureChunks, BurstsDoNotLeaveChunksBehind) {
  auto fake = FakeCaptureDevice::Install();
  Chunks receiver;
  CDSoundInDevice device;
  ASSERT_EQ(device.SetFormat(8, 1, 8000, 50), 1);
  ASSERT_EQ(device.Open(&receiver), 1);
  ASSERT_EQ(device.Start(), 1);
  // Three chunks per wake-up, four times round the ring: every chunk arrives, in order, with
  // nothing left waiting after each burst.
  std::vector<uint8_t> sound(12 * 400);
  // Every byte of chunk k (counting from 1) holds k, so the final check can expect value i+1 in
  // the i-th chunk received.
  for (size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<uint8_t>(i / 400 + 1);
  for (size_t burst = 0; burst < 4; ++burst) {
    // Each burst of 1200 bytes is exactly three chunks, so after burst b there must be 3(b+1)
    // chunks and no partial one.
    ASSERT_TRUE(fake->Deliver(sound.data() + burst * 1200, 1200));
    const auto got = receiver.WaitFor(3 * (burst + 1));
    ASSERT_EQ(got.size(), 3 * (burst + 1)) << "burst " << burst;
  }
  // Six chunks at once, more than the ring holds: the reader catches up and none is lost.
  std::vector<uint8_t> more(6 * 400);
  for (size_t i = 0; i < more.size(); ++i) more[i] = static_cast<uint8_t>(13 + i / 400);
  // 2400 bytes, more than the 1600-byte ring, are handed over in one call.
  ASSERT_TRUE(fake->Deliver(more.data(), more.size()));
  const auto got = receiver.WaitFor(18);
  ASSERT_EQ(got.size(), 18u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], std::vector<uint8_t>(400, static_cast<uint8_t>(i + 1))) << i;
}

TEST(SoundCaptureBuffer, UnreadSoundWaitsInsteadOfBeingOverwritten) {
  auto fake = FakeCaptureDevice::Install();
  const WAVEFORMATEX f = Pcm(1, 8000, 8);
  Buffer b;
  ASSERT_EQ(DirectSoundCaptureCreate8(nullptr, &b.capture, nullptr), DS_OK);
  DSCBUFFERDESC desc{sizeof(DSCBUFFERDESC), 0, 400, 0, &f, 0, nullptr};
  ASSERT_EQ(b.capture->CreateCaptureBuffer(&desc, &b.buffer, nullptr), DS_OK);
  ASSERT_EQ(b.buffer->Start(DSCBSTART_LOOPING), DS_OK);
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / 100 + 1);
  // 1000 bytes into a 400-byte ring. The read position stops at 399, one block before the unread
  // start, so unread sound is never overwritten.
  ASSERT_TRUE(fake->Deliver(bytes.data(), 1000));  // two and a half rings at once
  DWORD capture = 0, read = 0;
  b.buffer->GetCurrentPosition(&capture, &read);
  EXPECT_EQ(read, 399u);  // one block short of full: the rest waits
  std::vector<uint8_t> got;
  DWORD at = 0;
  // Each round copies whatever lies between the reader's offset and the read position, wrapping if
  // needed, then unlocks so that the held-back sound can flow in. The round limit keeps a stalled
  // capture from looping forever.
  for (int round = 0; round < 10 && got.size() < 1000; ++round) {
    b.buffer->GetCurrentPosition(&capture, &read);
    // First round: read 399 and at 0 give 399 bytes ready. Adding 400 before the modulo keeps the
    // unsigned subtraction from wrapping once read has gone round past at.
    const DWORD ready = (read + 400 - at) % 400;
    // Nothing new arrived since the last round, so the whole 1000 bytes are in or none will come.
    if (ready == 0) break;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(b.buffer->Lock(at, ready, &p1, &n1, &p2, &n2, 0), DS_OK);
    got.insert(got.end(), static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
    if (p2) got.insert(got.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
    b.buffer->Unlock(p1, n1, p2, n2);
    at = (at + ready) % 400;
  }
  EXPECT_EQ(got, bytes);
}

// While the device is absent, Init reports 0 and leaves no device, and Start then fails too. After
// the device returns, one successful Init gives exactly one open, so the failed attempt did not
// count.
TEST(SoundCaptureChunks, NoDeviceFailsTheOpen) {
  auto fake = FakeCaptureDevice::Install();
  fake->SetAbsent(true);
  CDSoundRecord record;
  Chunks receiver;
  EXPECT_EQ(record.Init(50, 44100, 16, 2, &receiver), 0);
  EXPECT_EQ(record.Device(), nullptr);
  EXPECT_EQ(record.Start(), 0);
  fake->SetAbsent(false);
  EXPECT_EQ(record.Init(50, 44100, 16, 2, &receiver), 1);
  EXPECT_EQ(fake->Opens(), 1);
}

}  // namespace
