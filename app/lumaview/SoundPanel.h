// The sound controls of the main window: music volume (1031), the mixer's level (1033), next
// song (1032), microphone mute (1034), lead vocal (1035), more sound effects (1036), the mixer
// modes 1051-1053 and the audio channels 1054-1056.
#pragma once

#include <functional>

class ICore;
class dxWindowImpl;

namespace lumaview {

class SoundPanel {
 public:
  static constexpr int kSliderRange = 100;
  static constexpr int kModeCount = 3;

  // `show_effects` shows the effect page; `next_song` plays the next song.
  void Init(dxWindowImpl& window, ICore* core, std::function<void()> show_effects, std::function<void()> next_song);
  // After the layout was applied again: the captions, checks and slider positions come back.
  void Restore();
  // Message 4130: the level slider follows the mixer.
  void RefreshLevel();

  int MixerMode() const { return m_nMixerMode; }
  int AudioChannel() const { return m_nAudioChannel; }
  bool MicrophoneMuted() const { return m_bMicMuted; }
  bool VocalOn() const { return m_bVocalOn; }

  // The slider position for a level the mixer reports (0..1, anything else clamped).
  static int LevelToPosition(float level, int range);
  // The radio button of a choice, 0 when the choice is outside 0..kModeCount-1.
  static int ChoiceButtonId(int first_id, int choice);

 private:
  void SelectMode(int mode);
  void SelectChannel(int channel);
  void ToggleMicrophone();
  void ToggleVocal();
  void ApplyCaptions();
  void CheckOnly(int first_id, int choice);

  dxWindowImpl* m_pWindow = nullptr;
  ICore* m_pCore = nullptr;
  int m_nMixerMode = 1;
  int m_nAudioChannel = 0;
  bool m_bMicMuted = false;
  bool m_bVocalOn = true;
  int m_nVolume = 80;
  int m_nLevel = 0;
};

}  // namespace lumaview
