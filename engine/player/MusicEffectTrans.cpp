/*
 * Accepts 8- or 16-bit audio, records the sample size and channel count of the type actually set,
 * and copies one stereo channel over the other in place on each buffer before passing it to the
 * hook. Transform reads mode, sample size and channel count under one lock, so changes take effect
 * from the next whole buffer.
 */
#include "engine/player/MusicEffectTrans.h"

#include <cstring>

#include "platform/graph/mediatype.h"

using namespace platform;

CMusicEffectTrans::CMusicEffectTrans(IMusicTransOutput* hook)
    : CTransInPlaceFilter("CMusicEffectTrans", nullptr, CLSID_MusicEffectTrans, nullptr, true), m_hook(hook) {}

CMusicEffectTrans* CMusicEffectTrans::CreateInstance(IMusicTransOutput* hook) {
  auto* filter = new CMusicEffectTrans(hook);
  filter->NonDelegatingAddRef();
  return filter;
}

void CMusicEffectTrans::SetChannelMode(int mode) {
  CAutoLock l(m_lock);
  m_mode = mode;
}

HRESULT CMusicEffectTrans::CheckInputType(const CMediaType* mt) {
  // AudioFormat answers only for a WAVEFORMATEX format block that is big enough to read.
  const WAVEFORMATEX* wf = mt ? AudioFormat(*mt) : nullptr;
  // Mono also passes here; Transform then leaves it untouched.
  if (!wf || (wf->wBitsPerSample != 8 && wf->wBitsPerSample != 16)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CMusicEffectTrans::SetMediaType(PIN_DIRECTION, const CMediaType* mt) {
  // Taken from the type actually set, not from every type offered along the way.
  if (const WAVEFORMATEX* wf = mt ? AudioFormat(*mt) : nullptr) {
    CAutoLock l(m_lock);
    m_bitsPerSample = wf->wBitsPerSample;
    m_channels = wf->nChannels;
  }
  return S_OK;
}

HRESULT CMusicEffectTrans::Transform(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG length = sample->GetActualDataLength();
  {
    CAutoLock l(m_lock);
    const int mode = m_mode;
    // Bytes per sample: 16 bits gives 2, so a stereo frame is 4 bytes, and a trailing partial
    // frame is skipped.
    const int b = m_bitsPerSample / 8;
    if (m_channels == 2 && b > 0 && (mode == kLeftOnBoth || mode == kRightOnBoth)) {
      const LONG frame = 2 * b;
      for (LONG at = 0; at + frame <= length; at += frame) {
        BYTE* f = data + at;
        // The right sample is the frame's second half and overwrites the left.
        if (mode == kRightOnBoth) std::memcpy(f, f + b, std::size_t(b));
        else std::memcpy(f + b, f, std::size_t(b));
      }
    }
  }
  // Called outside the lock, for every buffer, changed or not.
  if (m_hook) m_hook->OnAudioSamples(data, length);
  return S_OK;
}
