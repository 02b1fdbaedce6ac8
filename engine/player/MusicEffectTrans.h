// The audio channel filter in front of the player's audio renderer: copies one stereo channel
// onto the other (karaoke recordings carry the voice on one side), and hands every processed
// buffer to its owner's hook.
#pragma once

#include <atomic>

#include "platform/graph/transform.h"

// {4A4FC12F-1271-4BAF-A66A-FC68E19D6301}
inline constexpr platform::CLSID CLSID_MusicEffectTrans{0x4A4FC12F, 0x1271, 0x4BAF, {0xA6, 0x6A, 0xFC, 0x68, 0xE1, 0x9D, 0x63, 0x01}};

class IMusicTransOutput {
 public:
  virtual void OnAudioSamples(const platform::BYTE* data, long bytes) = 0;

 protected:
  ~IMusicTransOutput() = default;
};

class CMusicEffectTrans final : public platform::CTransInPlaceFilter {
 public:
  enum ChannelMode { kBoth = 0, kLeftOnBoth = 1, kRightOnBoth = 2 };

  // The new filter with one reference, which belongs to the caller.
  static CMusicEffectTrans* CreateInstance(IMusicTransOutput* hook);

  int ChannelMode() const { return m_mode; }
  void SetChannelMode(int mode);

  platform::HRESULT CheckInputType(const platform::CMediaType* mt) override;
  platform::HRESULT SetMediaType(platform::PIN_DIRECTION dir, const platform::CMediaType* mt) override;
  platform::HRESULT Transform(platform::IMediaSample* sample) override;

 private:
  explicit CMusicEffectTrans(IMusicTransOutput* hook);

  platform::CCritSec m_lock;
  int m_bitsPerSample = 16;
  int m_channels = 2;
  std::atomic<int> m_mode{kBoth};
  IMusicTransOutput* m_hook;
};
