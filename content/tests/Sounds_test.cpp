// The four sound effects: WAV files inside ".efc" containers, read the way the sound player
// reads them (RIFF header, "fmt" chunk, "data" chunks back to back), and checked for the traits
// that make each one recognisable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "content/tests/ContentTestSupport.h"
#include "formats/qmzfile/QMZFile.h"

using namespace content_test;

namespace {

struct Wav {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<float> samples;
  std::string error;
};

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Reads the payload through the handle's stream, following the sound player's rules.
Wav ReadSoundEffect(const std::string& efc) {
  Wav wav;
  contentgen::EfcStream stream(efc);
  if (!stream.get()) {
    wav.error = "cannot open";
    return wav;
  }
  platform::IStream* s = stream.get();
  uint32_t position = 0;
  auto read = [&](void* out, uint32_t n) {
    platform::ULONG got = 0;
    s->Read(out, n, &got);
    position += got;
    return got == n;
  };
  uint8_t riff[12], chunk[8];
  if (!read(riff, 12) || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    wav.error = "no WAVE header";
    return wav;
  }
  const uint32_t riff_size = U32(riff + 4);
  if (!read(chunk, 8) || std::memcmp(chunk, "fmt", 3) != 0) {
    wav.error = "no fmt chunk first";
    return wav;
  }
  std::vector<uint8_t> fmt(U32(chunk + 4));
  if (fmt.size() < 16 || !read(fmt.data(), static_cast<uint32_t>(fmt.size()))) {
    wav.error = "short fmt chunk";
    return wav;
  }
  wav.format = U16(&fmt[0]);
  wav.channels = U16(&fmt[2]);
  wav.rate = U32(&fmt[4]);
  wav.bits = U16(&fmt[14]);
  std::vector<uint8_t> data;
  while (read(chunk, 8) && position < riff_size) {
    std::vector<uint8_t> body(U32(chunk + 4));
    if (!read(body.data(), static_cast<uint32_t>(body.size()))) break;
    if (std::memcmp(chunk, "data", 4) == 0) data.insert(data.end(), body.begin(), body.end());
  }
  for (std::size_t i = 0; i + 1 < data.size(); i += 2)
    wav.samples.push_back(static_cast<int16_t>(U16(&data[i])) / 32768.0f);
  return wav;
}

double Rms(const std::vector<float>& x, std::size_t start, std::size_t length) {
  double sum = 0;
  for (std::size_t i = start; i < start + length && i < x.size(); ++i) sum += x[i] * x[i];
  return std::sqrt(sum / length);
}

// Normalised autocorrelation peak of a 2048-sample window between 60 Hz and 1600 Hz: how clearly
// a voice (a pitch) is there, and at which frequency.
std::pair<double, double> Pitch(const std::vector<float>& x, std::size_t start) {
  const int n = 2048;
  double energy = 0;
  for (int i = 0; i < n; ++i) energy += x[start + i] * x[start + i];
  double best = 0;
  int best_lag = 0;
  for (int lag = 44100 / 1600; lag < 44100 / 60; ++lag) {
    double c = 0;
    for (int i = 0; i + lag < n; ++i) c += x[start + i] * x[start + i + lag];
    c /= energy + 1e-12;
    if (c > best) {
      best = c;
      best_lag = lag;
    }
  }
  return {best, best_lag ? 44100.0 / best_lag : 0.0};
}

// The loudness every 10 ms with its slow swell taken out (a moving average over half a second),
// and the strongest repetition of what remains between `lo` and `hi` frames: the rhythm of
// "ha-ha-ha".
double RhythmStrength(const std::vector<float>& x, int lo, int hi) {
  std::vector<double> env;
  for (std::size_t i = 0; i + 441 <= x.size(); i += 441) env.push_back(Rms(x, i, 441));
  const int half = 25;
  std::vector<double> fast(env.size());
  for (std::size_t i = 0; i < env.size(); ++i) {
    const std::size_t a = i >= half ? i - half : 0, b = std::min(env.size(), i + half + 1);
    double mean = 0;
    for (std::size_t j = a; j < b; ++j) mean += env[j];
    fast[i] = env[i] - mean / (b - a);
  }
  double var = 0;
  for (double e : fast) var += e * e;
  double best = 0;
  for (int lag = lo; lag <= hi; ++lag) {
    double c = 0;
    for (std::size_t i = 0; i + lag < fast.size(); ++i) c += fast[i] * fast[i + lag];
    best = std::max(best, c / var);
  }
  return best;
}

double ZeroCrossingsPerSecond(const std::vector<float>& x) {
  long crossings = 0;
  for (std::size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0) != (x[i] < 0);
  return crossings * 44100.0 / x.size();
}

std::map<std::string, Wav> LoadAll() {
  std::map<std::string, Wav> all;
  for (const char* name : {"笑声", "掌声", "尖叫", "起哄"}) all[name] = ReadSoundEffect(EffectPath("sound", name));
  return all;
}

TEST(SoundEffects, AreShortCdQualityWavsTheSoundPlayerReads) {
  for (auto& [name, wav] : LoadAll()) {
    SCOPED_TRACE(name);
    ASSERT_EQ(wav.error, "");
    EXPECT_EQ(wav.format, 1);  // PCM
    EXPECT_EQ(wav.rate, 44100u);
    EXPECT_EQ(wav.bits, 16);
    EXPECT_EQ(wav.channels, 1);
    const double seconds = wav.samples.size() / 44100.0;
    EXPECT_GE(seconds, 1.0);
    EXPECT_LE(seconds, 4.0);
    float peak = 0;
    for (float v : wav.samples) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.5f) << "too quiet";
    EXPECT_LT(peak, 0.99f) << "clipped";
    EXPECT_GT(Rms(wav.samples, 0, wav.samples.size()), 0.04);
    // Starts and ends without a click.
    EXPECT_LT(std::fabs(wav.samples.front()), 0.01f);
    EXPECT_LT(std::fabs(wav.samples.back()), 0.01f);
  }
}

TEST(SoundEffects, EachHasTheTraitsThatMakeItRecognisable) {
  std::map<std::string, Wav> all = LoadAll();
  for (auto& [name, wav] : all) ASSERT_EQ(wav.error, "") << name;
  // A scream: a high, clear voice through its middle.
  const std::vector<float>& scream = all["尖叫"].samples;
  for (double t : {0.4, 0.8, 1.1}) {
    auto [clarity, hz] = Pitch(scream, static_cast<std::size_t>(t * 44100));
    EXPECT_GT(clarity, 0.5) << "scream at " << t;
    EXPECT_GT(hz, 700.0) << "scream at " << t;
  }
  // Laughter: a voice in bursts about five times a second.
  const std::vector<float>& laughter = all["笑声"].samples;
  EXPECT_GT(Pitch(laughter, static_cast<std::size_t>(0.08 * 44100)).first, 0.5);
  EXPECT_GT(RhythmStrength(laughter, 15, 26), 0.3);
  // Applause: noise, no pitch, no slow rhythm, and bright (many zero crossings).
  const std::vector<float>& applause = all["掌声"].samples;
  for (double t : {0.5, 1.5, 2.5}) EXPECT_LT(Pitch(applause, static_cast<std::size_t>(t * 44100)).first, 0.5) << t;
  EXPECT_GT(ZeroCrossingsPerSecond(applause), 1500.0);
  EXPECT_LT(RhythmStrength(applause, 15, 26), 0.3);
  // Cheering: voices over clapping.
  const std::vector<float>& cheering = all["起哄"].samples;
  double clearest = 0;
  for (double t = 0.2; t < 2.5; t += 0.1)
    clearest = std::max(clearest, Pitch(cheering, static_cast<std::size_t>(t * 44100)).first);
  EXPECT_GT(clearest, 0.4);
  EXPECT_GT(ZeroCrossingsPerSecond(cheering), 800.0);
}

TEST(SoundEffects, FilesThatAreNotWavAreRefusedByTheReader) {
  // The reader used above is strict: an effect picture is not taken for a sound.
  Wav picture = ReadSoundEffect(EffectPath("边框", EffectNames("边框").front()));
  EXPECT_EQ(picture.error, "no WAVE header");
  Wav missing = ReadSoundEffect(EffectPath("sound", "no such sound"));
  EXPECT_EQ(missing.error, "cannot open");
}

}  // namespace
