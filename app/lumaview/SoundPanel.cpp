/*
 * Binds the main window's sound controls to the engine and keeps their state in members, so
 * Restore can redraw checks, slider positions and captions after the layout is rebuilt. Init binds
 * every control, then reads the mixer mode, audio channel and lead vocal from the engine and
 * finally calls Restore. With a null core the controls still change the panel's state, but nothing
 * reaches the engine.
 */
#include "app/lumaview/SoundPanel.h"

#include <cmath>

#include "app/toolkit/dxBind.h"
#include "engine/interfaces/ICore.h"

namespace lumaview {
namespace {
constexpr int kVolumeSlider = 1031;
constexpr int kNextSong = 1032;
constexpr int kLevelSlider = 1033;
constexpr int kMicButton = 1034;
constexpr int kVocalButton = 1035;
constexpr int kMoreEffects = 1036;
constexpr int kFirstMode = 1051;
constexpr int kFirstChannel = 1054;
}  // namespace

int SoundPanel::LevelToPosition(float level, int range) {
  // NaN, infinities and levels of 0 or below give 0. Other levels scale by kSliderRange and are
  // capped at range: 0.456 gives 46, and 1.7 with range 100 gives 100.
  if (!std::isfinite(level) || level <= 0.0f) return 0;
  const long position = std::lround(static_cast<double>(level) * kSliderRange);
  return position > range ? range : static_cast<int>(position);
}

int SoundPanel::ChoiceButtonId(int first_id, int choice) {
  // kModeCount bounds both groups: choice 1 with first id 1054 gives 1055, and choice 3 gives 0.
  if (choice < 0 || choice >= kModeCount) return 0;
  return first_id + choice;
}

void SoundPanel::Init(dxWindowImpl& window, ICore* core, std::function<void()> show_effects,
                      std::function<void()> next_song) {
  m_pWindow = &window;
  m_pCore = core;
  if (auto* volume = window.Bind<dxSlider>(kVolumeSlider, [this](dxSlider& s) {
        m_nVolume = s.GetPosition();
        // Volume is sent as a fraction of the slider's maximum, so position 80 of 100 sends 0.8.
        if (m_pCore) m_pCore->PlayerSetVolume(static_cast<float>(m_nVolume) / static_cast<float>(s.GetMaximum()));
      })) {
    volume->SetRange(kSliderRange);
    m_nVolume = volume->GetPosition();
  }
  if (auto* level = window.Bind<dxSlider>(kLevelSlider, [this](dxSlider& s) {
        m_nLevel = s.GetPosition();
        // The level is divided by 100 whatever the slider's maximum.
        if (m_pCore) m_pCore->MixerCall10(static_cast<float>(m_nLevel) / 100.0f);
      })) {
    level->SetRange(kSliderRange);
  }
  // Pulls the mixer's current level into the level slider just bound.
  RefreshLevel();
  window.Bind<dxButton>(kNextSong, [next = std::move(next_song)](dxButton&) {
    if (next) next();
  });
  window.Bind<dxButton>(kMicButton, [this](dxButton&) { ToggleMicrophone(); });
  window.Bind<dxButton>(kVocalButton, [this](dxButton&) { ToggleVocal(); });
  window.Bind<dxButton>(kMoreEffects, [show = std::move(show_effects)](dxButton&) {
    if (show) show();
  });
  for (int i = 0; i < kModeCount; ++i) {
    window.Bind<dxRadioButton>(kFirstMode + i, [this, i](dxRadioButton&) { SelectMode(i); });
    window.Bind<dxRadioButton>(kFirstChannel + i, [this, i](dxRadioButton&) { SelectChannel(i); });
  }
  if (m_pCore) {
    const int mode = m_pCore->MixerCall7();
    // A mode the panel has no button for counts as none set.
    if (ChoiceButtonId(kFirstMode, mode) == 0) {
      m_nMixerMode = 1;
      m_pCore->MixerCall8(1);
    } else {
      m_nMixerMode = mode;
    }
    const int channel = m_pCore->PlayerGetAudioChannel();
    // An unknown channel is shown as channel 0 but is not written back to the engine.
    m_nAudioChannel = ChoiceButtonId(kFirstChannel, channel) ? channel : 0;
    m_bVocalOn = m_pCore->GetLeadVocal() != 0;
  }
  Restore();
}

void SoundPanel::Restore() {
  if (!m_pWindow) return;
  CheckOnly(kFirstMode, m_nMixerMode);
  CheckOnly(kFirstChannel, m_nAudioChannel);
  if (auto* volume = m_pWindow->Find<dxSlider>(kVolumeSlider)) {
    volume->SetRange(kSliderRange);
    volume->SetPosition(m_nVolume);
  }
  if (auto* level = m_pWindow->Find<dxSlider>(kLevelSlider)) {
    level->SetRange(kSliderRange);
    level->SetPosition(m_nLevel);
  }
  ApplyCaptions();
}

void SoundPanel::RefreshLevel() {
  if (!m_pWindow) return;
  auto* level = m_pWindow->Find<dxSlider>(kLevelSlider);
  if (!level || !m_pCore) return;
  float value = 0.0f;
  m_pCore->MixerCall9(&value);
  m_nLevel = LevelToPosition(value, level->GetMaximum());
  level->SetPosition(m_nLevel);
}

void SoundPanel::CheckOnly(int first_id, int choice) {
  // Checks exactly one of the three radios; a choice outside 0..2 clears them all.
  for (int i = 0; i < kModeCount; ++i)
    if (auto* radio = m_pWindow->Find<dxRadioButton>(first_id + i)) radio->SetCheck(i == choice);
}

void SoundPanel::SelectMode(int mode) {
  // The toolkit checks the pressed button; the rest of the group is the panel's to clear.
  if (mode != m_nMixerMode) {
    if (m_pCore) m_pCore->MixerCall8(mode);
    m_nMixerMode = mode;
  }
  CheckOnly(kFirstMode, m_nMixerMode);
}

void SoundPanel::SelectChannel(int channel) {
  if (channel != m_nAudioChannel) {
    if (m_pCore) m_pCore->PlayerSetAudioChannel(channel);
    m_nAudioChannel = channel;
  }
  CheckOnly(kFirstChannel, m_nAudioChannel);
}

void SoundPanel::ToggleMicrophone() {
  m_bMicMuted = !m_bMicMuted;
  // The engine receives 1 for muted and 0 for open.
  if (m_pCore) m_pCore->MixerCall12(m_bMicMuted ? 1 : 0);
  ApplyCaptions();
}

void SoundPanel::ToggleVocal() {
  m_bVocalOn = !m_bVocalOn;
  if (m_pCore) m_pCore->SetLeadVocal(m_bVocalOn ? 1 : 0);
  ApplyCaptions();
}

void SoundPanel::ApplyCaptions() {
  // Each caption names what a click does next.
  if (auto* mic = m_pWindow->Find<dxButton>(kMicButton)) mic->SetText(m_bMicMuted ? "打开麦克风" : "关闭麦克风");
  if (auto* vocal = m_pWindow->Find<dxButton>(kVocalButton)) vocal->SetText(m_bVocalOn ? "伴奏" : "原唱");
}

}  // namespace lumaview
