// The QMZ source filter's identity and control interface, for the player and the graph
// builder. Text is UTF-8 (the language list is ASCII tags, each followed by ";").
#pragma once

#include "platform/com/unknwn.h"

namespace qmzsource {

// {73B8FD94-C365-4825-97C0-25A17259049B}
inline constexpr platform::CLSID CLSID_QMZSource{0x73B8FD94, 0xC365, 0x4825, {0x97, 0xC0, 0x25, 0xA1, 0x72, 0x59, 0x04, 0x9B}};
// {585AC2D0-3399-4F38-9B97-A1DFEA7036B4}
inline constexpr platform::IID IID_IQMZSource{0x585AC2D0, 0x3399, 0x4F38, {0x9B, 0x97, 0xA1, 0xDF, 0xEA, 0x70, 0x36, 0xB4}};

inline constexpr char kQMZSourceName[] = "QMZ Audio Source";
inline constexpr char kQMZSourcePinName[] = "Audio Out";
inline constexpr char kQMZSourceModuleName[] = "QMZSource.ax";
// Capacity of the language list and of the attribute text, in characters with the terminator.
inline constexpr int kLanguagesCapacity = 260;
inline constexpr int kAudioChannelCapacity = 16;

class IQMZSource : public platform::IUnknown {
 public:
  virtual platform::HRESULT GetLanguagesLength(int* length) = 0;
  // `languages` holds GetLanguagesLength + 1 bytes.
  virtual platform::HRESULT GetLanguages(char* languages) = 0;
  virtual platform::HRESULT HasMultipleStreams(int* flag) = 0;
  // Turns ASF audio stream `streamNumber` off and the song's other audio stream on.
  virtual platform::HRESULT DeselectAudioStream(int streamNumber) = 0;
  virtual platform::HRESULT SetBufferTime(int milliseconds) = 0;
  // The QMZ attribute text ("中", "英"), at most kAudioChannelCapacity - 1 characters.
  virtual platform::HRESULT GetAudioChannel(char* text) = 0;

 protected:
  ~IQMZSource() = default;
};

}  // namespace qmzsource
