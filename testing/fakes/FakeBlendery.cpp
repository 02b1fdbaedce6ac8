// Test-only mixer library: every call recorded, Init and the factory fail on demand.
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/interfaces/IMixer.h"
#include "testing/fakes/FakeControl.h"

namespace {

// Its destructor logs "Blendery.Unload" when the library's globals are destroyed.
fake_control::UnloadRecorder g_unload("Blendery");

class FakeMixer final : public IMixer {
 public:
  // Logged either way; returns 0 only when "Blendery.Init" is listed in SUITE_FAKE_FAIL.
  int Init() override { return fake_control::Call("Blendery.Init") ? 1 : 0; }
  void Release() override {
    fake_control::Record("Blendery.Release");
    // The destructor is private, so Release is the only way to destroy the mixer.
    delete this;
  }
  void AddNotifyWindow(platform::HWND) override { fake_control::Record("Blendery.AddNotifyWindow"); }
  void RemoveNotifyWindow(platform::HWND) override { fake_control::Record("Blendery.RemoveNotifyWindow"); }
  int GetSpeakerVolume() override { return 40; }
  int GetSpeakerMuted() override { return 0; }
  int GetMicMuted() override { return m_mic_muted; }
  int GetMode() override { return m_mode; }
  int SetMode(int mode) override {
    m_mode = mode;
    return 1;
  }
  int GetLevel(float* level) override {
    *level = m_level;
    return 1;
  }
  int SetLevel(float level) override {
    m_level = level;
    return 1;
  }
  int SetSpeaker(int) override { return 1; }
  int SetMicMuted(int muted) override {
    m_mic_muted = muted;
    return 1;
  }

 private:
  // Private so callers must go through Release.
  ~FakeMixer() = default;
  int m_mode = -1;
  float m_level = 0.5f;
  int m_mic_muted = 0;
};

}  // namespace

// Null both when failure is requested and when allocation fails; the cast makes the void pointer
// point at the IMixer part.
SUITE_EXPORT void* CreateInstance() {
  if (!fake_control::Call("Blendery.CreateInstance")) return nullptr;
  return static_cast<IMixer*>(new (std::nothrow) FakeMixer());
}
