// CFrameCompositor: everything the core's work tick draws with, and the one compose step that
// makes an output frame of it: the working buffers, the transition, the vertical stretch and
// skin whitening of camera frames, the effect pictures, the default picture, picture-in-picture
// and the texts.
//
// It reaches the image core, the text processor, the sources and the player only through their
// interfaces (Attach), so a test can drive it by hand with any implementation of them.
//
// Locks: Compose holds the source lock for its whole run and takes, one at a time inside it, the
// default picture lock, the effect lock and the output lock. Each setter takes one lock. Setters
// decode pictures (effects, the default picture, masks) before they take their lock and only
// swap the result in under it, so a setter never makes the tick wait for a decode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/IOutputImageData.h"
#include "Common/MyBmpData.h"
#include "engine/core/QMZFileDll.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ImageParams.h"
#include "engine/interfaces/MyImageFile.h"
#include "engine/interfaces/TextRecords.h"
#include "engine/interfaces/IPlayer.h"
#include "platform/base/sync.h"
#include "platform/base/types.h"

class IImageCore;
class ITextProcessor;
class ISourceImage;

class CFrameCompositor {
 public:
  // The components the compositor draws with; none is owned.
  struct Parts {
    IImageCore* imageCore = nullptr;
    ITextProcessor* textProcessor = nullptr;
    ISourceImage* pictures = nullptr;    // gives the last picture a transition starts from
    IOutputImageData* camera = nullptr;  // the main source whose frames get stretch and whitening
    IPlayer* player = nullptr;           // whose lyric is drawn
  };

  // `qmz` opens the ".efc" picture files; it must outlive the compositor's setters.
  explicit CFrameCompositor(CQMZFileDll& qmz) : m_qmz(qmz) {}
  ~CFrameCompositor();
  CFrameCompositor(const CFrameCompositor&) = delete;
  CFrameCompositor& operator=(const CFrameCompositor&) = delete;

  // Takes the parts and sizes the buffers for width x height output frames (zeroed, so no
  // leftover memory is ever shown). A buffer that cannot be allocated is logged.
  void Attach(int width, int height, const Parts& parts);
  // Lets go of the parts and frees every decoded picture and mask, which the image core made or
  // drew: run before the components are released and their libraries unloaded.
  void Detach();

  // One output frame. `image` stays valid until the next Compose; `result` is the main source's
  // pull (OUTPUT_IMAGE_NONE when there was no frame and the default picture or the last frame
  // shows instead).
  struct Frame {
    const CMyBmpData* image = nullptr;
    int result = OUTPUT_IMAGE_NONE;
  };
  Frame Compose();
  // Copies the last composed frame with the fit mode; false before Attach.
  bool CopyOutput(CMyBmpData* dst, int fitMode);

  // Sources (null: none).
  void SetMainSource(IOutputImageData* source);
  // The box is given in fractions of the output size; 0 for an empty box or a buffer that cannot
  // be allocated (logged).
  int SetPIPSource(IOutputImageData* source, const float rect[4]);
  void ClearPIPSource();
  void EnablePIP(int on);
  void SwapMainAndPIP();

  int SetTransition(const TransitionParam& transition);
  void SetVerticalStretch(unsigned n);
  int SetSkinWhiteningParam(const SkinWhiteningParam& param);
  void EnableSkinWhitening(int on);

  int AddEffect(const char* path);
  int RemoveEffect(const char* path);
  void ClearEffects();
  int SetDefaultPicture(const char* path);

  void SetSubtitleEnabled(int on);
  int SubtitleEnabled() const { return m_bSubtitleOn; }
  void SetLyricEnabled(int on);
  int LyricEnabled() const { return m_bLyricOn; }
  // A new song: its lyric is not loaded.
  void ForgetLyric();
  // The caption of a lyric (two terminated texts of kPlayerInfoTextBytes); `loaded` marks the
  // lyric loaded.
  void SetSongInfo(const char* title, const char* singer, bool loaded);

 private:
  // One effect picture of the effect list.
  struct EffectEntry {
    int bAdditive = 0;    // "1" in the file's attribute: added to the frame, else overlaid
    std::string strPath;  // compared exactly
    std::unique_ptr<CMyImageFile> pImage;
  };

  // The compose steps; all run under m_csSource.
  int PullMainSource(CMyBmpData*& p, CMyBmpData*& q);
  void StartTransition();
  void DrawTransition(CMyBmpData*& p, CMyBmpData*& q);
  void ApplyCameraSteps(CMyBmpData*& p, CMyBmpData*& q);
  void ApplyEffects(CMyBmpData* p);
  void ShowDefaultPicture();
  void DrawPictureInPicture(CMyBmpData* p);
  void DrawTexts(CMyBmpData* p);
  // Decodes the first picture of an ".efc" file into `buffer` (which keeps its size), stretched.
  // Logged on failure. Takes no lock.
  bool LoadSingleFrameEfc(const char* path, CMyBmpData* buffer);
  // Decodes an ".efc" picture at output size; also its attribute when `attribute` is given.
  // Null on failure; `what` names the operation in the log lines, which cover a file that cannot
  // be opened as a container (*opened false); a payload that cannot be decoded is left to the caller.
  std::unique_ptr<CMyImageFile> LoadEfcPicture(const char* what, const char* path, FitMode fitMode,
                                               std::string* attribute, bool* opened);

  CQMZFileDll& m_qmz;
  Parts m_parts;  // set by Attach and Detach, on the owner's thread while no tick runs
  int m_nWidth = 0;
  int m_nHeight = 0;

  platform::RecursiveLock m_csSource;
  platform::RecursiveLock m_csOutput;
  platform::RecursiveLock m_csDefaultPicture;
  CMyBmpData m_BufferA;        // guarded by m_csSource
  CMyBmpData m_BufferB;        // guarded by m_csSource
  CMyBmpData m_PrevPicture;    // guarded by m_csSource
  CMyBmpData m_OutputCopy;     // guarded by m_csOutput
  std::unique_ptr<CMyImageFile> m_pDefaultPicture;  // guarded by m_csDefaultPicture
  // Everything below up to the effect list is guarded by m_csSource.
  IOutputImageData* m_pMainSource = nullptr;
  IOutputImageData* m_pPIPSource = nullptr;
  platform::RECT m_rcPIP{};      // output pixels; left and top may lie outside the frame
  CMyBmpData m_PIPBuffer;        // sized to the box
  int m_nTransitionCounter = kTransitionSteps;
  TransitionParam m_PendingTransition{};
  TransitionParam m_ActiveTransition{};
  // The mask of a pending mask transition is decoded when the transition is set, so that a
  // picture change only copies it; the active mask is what the running transition draws with.
  std::unique_ptr<CMyBmpData> m_pPendingTransitionMask;
  CMyBmpData m_TransitionMask;
  unsigned m_uVerticalStretch = 0;
  int m_bPIPOn = 0;
  int m_bWhiteningOn = 0;
  SkinWhiteningParam m_WhiteningParam{};
  uint8_t m_GammaTable[256] = {};
  std::unique_ptr<CMyBmpData> m_pWhiteningMask;
  int m_bSubtitleOn = 0;
  int m_bLyricOn = 1;
  int m_bLyricLoaded = 0;
  char m_szSongTitle[kPlayerInfoTextBytes] = {};
  char m_szSongSinger[kPlayerInfoTextBytes] = {};
  LyricDisplayRecord m_LyricRecord{};  // touched by the tick only

  platform::RecursiveLock m_csEffect;
  std::vector<EffectEntry> m_vecEffects;  // guarded by m_csEffect, in insertion order
};
