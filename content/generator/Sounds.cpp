// The sound effects, synthesised: voices are a glottal pulse train with breath noise shaped by
// formant resonators (the way a vocal tract colours a voice), claps are short filtered noise
// bursts, and a small room reverberation puts everything in one space. Seeds are fixed, so every
// run writes the same samples.
#include "content/generator/Sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "content/generator/Canvas.h"

namespace contentgen {

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 2 * kPi;

using Samples = std::vector<float>;

// Two-pole resonator with about unity gain at its centre frequency.
class Resonator {
 public:
  void Set(double freq, double bandwidth) {
    const double r = std::exp(-kPi * bandwidth / kRate);
    const double theta = kTwoPi * freq / kRate;
    m_b1 = 2 * r * std::cos(theta);
    m_b2 = -r * r;
    m_a0 = (1 - r) * std::sqrt(1 - 2 * r * std::cos(2 * theta) + r * r);
  }
  double Process(double x) {
    const double y = m_a0 * x + m_b1 * m_y1 + m_b2 * m_y2;
    m_y2 = m_y1;
    m_y1 = y;
    return y;
  }

 private:
  double m_a0 = 0, m_b1 = 0, m_b2 = 0, m_y1 = 0, m_y2 = 0;
};

struct Vowel {
  double f[4];
  double bw[4];
};
// Formants of a few vowels (Hz) and their bandwidths.
constexpr Vowel kA{{800, 1250, 2600, 3500}, {90, 110, 160, 220}};
constexpr Vowel kAe{{700, 1650, 2600, 3500}, {90, 120, 160, 220}};
constexpr Vowel kO{{520, 900, 2500, 3400}, {80, 100, 150, 220}};
constexpr Vowel kU{{360, 780, 2350, 3300}, {70, 90, 150, 220}};
constexpr Vowel kE{{520, 1900, 2550, 3500}, {80, 110, 160, 220}};
constexpr Vowel kI{{320, 2300, 3000, 3700}, {70, 110, 170, 230}};

Vowel Mix(const Vowel& a, const Vowel& b, double t) {
  Vowel v{};
  for (int i = 0; i < 4; ++i) {
    v.f[i] = a.f[i] + (b.f[i] - a.f[i]) * t;
    v.bw[i] = a.bw[i] + (b.bw[i] - a.bw[i]) * t;
  }
  return v;
}

double Smooth(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3 - 2 * x);
}

// Airflow through the glottis over one period (phase 0..1): opening over 40 % of it, closing over
// 16 %, closed for the rest.
double GlottalFlow(double phase) {
  constexpr double kOpen = 0.4, kClose = 0.16;
  if (phase < kOpen) return 0.5 * (1 - std::cos(kPi * phase / kOpen));
  if (phase < kOpen + kClose) return std::cos(kPi * (phase - kOpen) / (2 * kClose));
  return 0;
}

// One voiced utterance: an aspirated onset of `breath_s` seconds, then the voiced part.
struct Utterance {
  double start_s = 0;
  double breath_s = 0;
  double voiced_s = 0.2;
  std::function<double(double)> pitch;  // Hz at the fraction 0..1 of the voiced part
  Vowel from = kA, to = kA;
  double amplitude = 1;
  double breathiness = 0.08;  // noise mixed into the voiced part
  double release_s = 0.04;
  double brightness = 0.35;   // how much of the raw pulse passes around the formants
  double roughness = 0;       // period-doubling amount (harsh voices)
};

void RenderUtterance(Samples& out, const Utterance& u, Random& rnd) {
  Resonator formant[4];
  const double gains[4] = {1.0, 0.55, 0.3, 0.14};
  const int first = static_cast<int>(u.start_s * kRate);
  const int total = static_cast<int>((u.breath_s + u.voiced_s + u.release_s) * kRate);
  double phase = 0, previous_flow = 0, jitter = 0, shimmer = 1;
  for (int n = 0; n < total; ++n) {
    const int at = first + n;
    if (at < 0) continue;
    if (at >= static_cast<int>(out.size())) break;
    const double t = static_cast<double>(n) / kRate;
    const double tv = (t - u.breath_s) / u.voiced_s;  // < 0 during the breath, > 1 in the release
    const double frac = std::clamp(tv, 0.0, 1.0);
    const Vowel v = Mix(u.from, u.to, Smooth(frac));
    if (n % 32 == 0)
      for (int i = 0; i < 4; ++i) formant[i].Set(v.f[i], v.bw[i]);
    // A slowly wandering pitch and loudness make the voice sound less mechanical.
    jitter += (rnd.Gauss() * 0.02 - jitter) * 0.002;
    shimmer += (1 + rnd.Gauss() * 0.15 - shimmer) * 0.003;
    const double f0 = u.pitch(frac) * (1 + jitter);
    phase += f0 / kRate;
    if (phase >= 1) phase -= 1;
    // The glottis opens slowly and closes fast (a Rosenberg pulse); what excites the vocal tract
    // is the change of that airflow, scaled so that its size does not depend on the pitch.
    double flow = GlottalFlow(phase);
    if (u.roughness > 0 && static_cast<int>(t * f0) % 2 == 0) flow *= 1 - u.roughness;
    const double pulse = (flow - previous_flow) * kRate / f0 * 0.3;
    previous_flow = flow;
    const double noise = rnd.Gauss() * 0.5;
    double voiced_env, breath_env;
    if (tv < 0) {
      voiced_env = 0;
      breath_env = Smooth(t / std::max(0.005, u.breath_s * 0.5)) * 0.9;
    } else if (tv <= 1) {
      voiced_env = Smooth(tv * u.voiced_s / 0.03) * shimmer;
      breath_env = u.breathiness + (1 - Smooth(tv * u.voiced_s / 0.04)) * 0.5;
    } else {
      const double r = 1 - (tv - 1) * u.voiced_s / u.release_s;
      voiced_env = std::max(0.0, r * r) * shimmer;
      breath_env = u.breathiness * std::max(0.0, r);
    }
    const double source = pulse * voiced_env + noise * breath_env;
    double y = source * u.brightness * 0.15;
    for (int i = 0; i < 4; ++i) y += gains[i] * formant[i].Process(source);
    out[at] += static_cast<float>(y * u.amplitude);
  }
}

// A hand clap: a burst of noise through a band-pass (the palms' cavity) with a fast decay.
void RenderClap(Samples& out, double start_s, double centre_hz, double decay_s, double amplitude, Random& rnd) {
  // RBJ band-pass (constant peak gain) with Q about 1.3.
  const double w0 = kTwoPi * centre_hz / kRate, alpha = std::sin(w0) / (2 * 1.3);
  const double a0 = 1 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  const int first = static_cast<int>(start_s * kRate);
  const int length = static_cast<int>(decay_s * 7 * kRate);
  for (int n = 0; n < length; ++n) {
    const int at = first + n;
    if (at < 0) continue;
    if (at >= static_cast<int>(out.size())) break;
    const double t = static_cast<double>(n) / kRate;
    const double env = std::min(1.0, t / 0.0006) * std::exp(-t / decay_s);
    const double x = rnd.Gauss() * env;
    const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[at] += static_cast<float>(y * amplitude);
  }
}

// A small room: four damped comb filters in parallel and two all-passes in series.
void AddRoom(Samples& s, double wet, double size) {
  const int comb_len[4] = {1557, 1617, 1491, 1422};
  const int allpass_len[2] = {556, 225};
  Samples reverb(s.size(), 0.0f);
  for (int c = 0; c < 4; ++c) {
    const int len = static_cast<int>(comb_len[c] * size);
    std::vector<double> buf(len, 0.0);
    double store = 0;
    for (std::size_t n = 0; n < s.size(); ++n) {
      const double out = buf[n % len];
      store = out * 0.75 + store * 0.25;
      buf[n % len] = s[n] + store * 0.78;
      reverb[n] += static_cast<float>(out * 0.25);
    }
  }
  for (int a = 0; a < 2; ++a) {
    std::vector<double> buf(allpass_len[a], 0.0);
    for (std::size_t n = 0; n < reverb.size(); ++n) {
      const double delayed = buf[n % allpass_len[a]];
      const double in = reverb[n];
      buf[n % allpass_len[a]] = in + delayed * 0.5;
      reverb[n] = static_cast<float>(delayed - in * 0.5);
    }
  }
  for (std::size_t n = 0; n < s.size(); ++n) s[n] = static_cast<float>(s[n] * (1 - wet) + reverb[n] * wet * 2.5);
}

// Peak at -1 dBFS, short fades at both ends, and a high-pass that removes any DC.
void Finish(Samples& s, double fade_out_s) {
  double prev_x = 0, prev_y = 0;
  for (float& v : s) {
    const double y = v - prev_x + 0.995 * prev_y;
    prev_x = v;
    prev_y = y;
    v = static_cast<float>(y);
  }
  float peak = 0;
  for (float v : s) peak = std::max(peak, std::fabs(v));
  const double gain = peak > 0 ? 0.89 / peak : 0;
  const int fade_in = kRate / 200, fade_out = static_cast<int>(fade_out_s * kRate);
  for (std::size_t n = 0; n < s.size(); ++n) {
    double g = gain;
    if (static_cast<int>(n) < fade_in) g *= static_cast<double>(n) / fade_in;
    const std::size_t left = s.size() - n;
    if (static_cast<int>(left) < fade_out) g *= static_cast<double>(left) / fade_out;
    s[n] = static_cast<float>(s[n] * g);
  }
}

Samples Laughter() {
  Samples s(static_cast<std::size_t>(2.9 * kRate), 0.0f);
  Random rnd(0x1A6Bull);
  struct Laugher {
    double f0, start, spacing, loudness;
    int syllables;
    Vowel vowel;
  } people[] = {{285, 0.00, 0.2, 1.0, 10, kA},
                {150, 0.1, 0.23, 0.45, 9, kAe},
                {215, 0.32, 0.21, 0.35, 8, kA}};
  for (const Laugher& p : people) {
    double at = p.start;
    for (int k = 0; k < p.syllables; ++k) {
      const double progress = static_cast<double>(k) / p.syllables;
      Utterance u;
      u.start_s = at;
      u.breath_s = 0.03 + rnd.Range(0, 0.012);
      u.voiced_s = 0.075 + rnd.Range(0, 0.025) - progress * 0.015;
      u.release_s = 0.025;
      const double top = p.f0 * (1.2 - 0.3 * progress) * rnd.Range(0.96, 1.04);
      u.pitch = [top](double f) { return top * (1.0 - 0.18 * f); };
      u.from = p.vowel;
      u.to = Mix(p.vowel, kE, 0.3);
      u.amplitude = p.loudness * (k == 0 ? 1.0 : 0.9 - 0.45 * progress) * rnd.Range(0.85, 1.1);
      u.breathiness = 0.15;
      RenderUtterance(s, u, rnd);
      at += p.spacing * rnd.Range(0.92, 1.08) + progress * 0.03;
    }
    // The breath in at the end of a laugh.
    Utterance inhale;
    inhale.start_s = at + 0.05;
    inhale.breath_s = 0.28;
    inhale.voiced_s = 0.01;
    inhale.pitch = [](double) { return 100.0; };
    inhale.from = inhale.to = kI;
    inhale.amplitude = 0.18 * p.loudness;
    RenderUtterance(s, inhale, rnd);
  }
  AddRoom(s, 0.08, 0.7);
  Finish(s, 0.25);
  return s;
}

void ApplauseInto(Samples& s, double start_s, double end_s, int people, double loudness, Random& rnd) {
  for (int p = 0; p < people; ++p) {
    const double period = rnd.Range(0.2, 0.3);
    const double centre = rnd.Range(900, 2600);
    const double decay = rnd.Range(0.005, 0.011);
    const double level = rnd.Range(0.5, 1.0) * loudness;
    const double joins = start_s + rnd.Range(0, 0.35);
    const double stops = end_s - rnd.Range(0, 1.1);
    for (double t = joins; t < stops; t += period * rnd.Range(0.93, 1.07)) {
      const double swell = std::min(1.0, (t - start_s) / 0.3);
      RenderClap(s, t, centre * rnd.Range(0.9, 1.1), decay, level * swell * rnd.Range(0.7, 1.0), rnd);
    }
  }
}

Samples Applause() {
  Samples s(static_cast<std::size_t>(3.4 * kRate), 0.0f);
  Random rnd(0xC1A9ull);
  ApplauseInto(s, 0.0, 3.4, 34, 1.0, rnd);
  AddRoom(s, 0.22, 1.0);
  Finish(s, 0.5);
  return s;
}

Samples Scream() {
  Samples s(static_cast<std::size_t>(1.7 * kRate), 0.0f);
  Random rnd(0x5C2Eull);
  Utterance u;
  u.start_s = 0.0;
  u.breath_s = 0.02;
  u.voiced_s = 1.4;
  u.release_s = 0.22;
  u.pitch = [](double f) {
    const double rise = 700 + 560 * Smooth(f / 0.09);
    const double fall = 1 - 0.25 * Smooth((f - 0.8) / 0.2);
    const double vibrato = 1 + 0.025 * std::sin(kTwoPi * 7.0 * f * 1.4);
    return rise * fall * vibrato * (1 + 0.06 * f);
  };
  u.from = Vowel{{1000, 1500, 2900, 4000}, {160, 200, 300, 400}};
  u.to = Vowel{{950, 1650, 3000, 4100}, {160, 200, 300, 400}};
  u.breathiness = 0.12;
  u.brightness = 0.6;
  u.roughness = 0.25;
  RenderUtterance(s, u, rnd);
  for (float& v : s) v = static_cast<float>(std::tanh(v * 2.2) / 2.2);  // a strained, slightly harsh voice
  AddRoom(s, 0.2, 0.9);
  Finish(s, 0.15);
  return s;
}

// A wolf whistle: a quick rise, a short gap, then a long falling note.
void Whistle(Samples& s, double start_s, double base_hz, double amplitude, Random& rnd) {
  struct Note {
    double start, length, from, to;
  } notes[] = {{0.0, 0.22, 0.55, 1.0}, {0.32, 0.55, 1.0, 0.6}};
  for (const Note& note : notes) {
    double phase = 0;
    const int first = static_cast<int>((start_s + note.start) * kRate);
    const int length = static_cast<int>(note.length * kRate);
    for (int n = 0; n < length && first + n < static_cast<int>(s.size()); ++n) {
      const double f = static_cast<double>(n) / length;
      const double shape = note.from + (note.to - note.from) * (note.from < note.to ? Smooth(f * 1.4) : Smooth(f));
      phase += base_hz * shape / kRate;
      const double env = std::min(1.0, f / 0.08) * std::min(1.0, (1 - f) / 0.2);
      const double v = std::sin(kTwoPi * phase) + rnd.Gauss() * 0.04;
      s[first + n] += static_cast<float>(v * env * amplitude);
    }
  }
}

Samples Cheering() {
  Samples s(static_cast<std::size_t>(3.3 * kRate), 0.0f);
  Random rnd(0xC4EEull);
  ApplauseInto(s, 0.0, 3.3, 22, 0.32, rnd);
  // A crowd calling "woo" and "hey", each voice gliding up and back down.
  for (int v = 0; v < 14; ++v) {
    const bool high = v % 2 == 0;
    const double f0 = high ? rnd.Range(330, 430) : rnd.Range(160, 230);
    Utterance u;
    u.start_s = rnd.Range(0.02, 1.5);
    u.breath_s = 0.03;
    const bool woo = v % 3 != 2;
    u.voiced_s = woo ? rnd.Range(0.7, 1.2) : rnd.Range(0.18, 0.26);
    const double lift = woo ? rnd.Range(1.35, 1.6) : 1.15;
    u.pitch = [f0, lift](double f) { return f0 * (1 + (lift - 1) * std::sin(kPi * std::min(1.0, f * 1.3))); };
    u.from = woo ? kU : kE;
    u.to = woo ? kO : kAe;
    u.amplitude = rnd.Range(0.5, 0.9);
    u.breathiness = 0.12;
    u.release_s = 0.12;
    RenderUtterance(s, u, rnd);
    if (!woo) {  // "hey! hey!"
      u.start_s += 0.42;
      RenderUtterance(s, u, rnd);
    }
  }
  Whistle(s, 0.25, 2900, 0.55, rnd);
  Whistle(s, 1.55, 2500, 0.45, rnd);
  AddRoom(s, 0.25, 1.1);
  Finish(s, 0.5);
  return s;
}

bool WriteWav(const Samples& s, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "contentgen: cannot write %s\n", path.c_str());
    return false;
  }
  auto u32 = [&](uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const uint32_t data_bytes = static_cast<uint32_t>(s.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data_bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data_bytes);
  for (float v : s) u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

std::vector<std::string> SoundNames() { return {"laughter", "applause", "scream", "cheering"}; }

bool WriteSound(const std::string& name, const std::string& path) {
  if (name == "laughter") return WriteWav(Laughter(), path);
  if (name == "applause") return WriteWav(Applause(), path);
  if (name == "scream") return WriteWav(Scream(), path);
  if (name == "cheering") return WriteWav(Cheering(), path);
  std::fprintf(stderr, "contentgen: no sound named %s\n", name.c_str());
  return false;
}

}  // namespace contentgen
