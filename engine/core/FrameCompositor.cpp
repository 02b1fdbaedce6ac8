// The compose step and the setters of what it draws (see FrameCompositor.h for the locks).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "Common/LogWriter.h"
#include "engine/core/FrameCompositor.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/interfaces/MyImageFile.h"
#include "engine/interfaces/IPlayer.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

// The extension after the last dot is "efc" in any letter case.
bool HasEfcExtension(std::string_view path) {
  // Takes the last dot, so "a.b.EFC" passes and "a.efc.png" fails; a name ending in a dot compares
  // an empty suffix and fails.
  const std::size_t dot = path.find_last_of('.');
  return dot != std::string_view::npos && platform::EqualsNoCase(path.substr(dot + 1), "efc");
}

// Owns an open QMZ handle and the stream over its payload.
class CEfcStream {
 public:
  // Holds the library by reference, so the library object must outlive this stream.
  explicit CEfcStream(CQMZFileDll& dll) : m_dll(dll) {}
  // Destruction order is the stream first, then the container handle; a handle of 0 means nothing
  // was opened.
  ~CEfcStream() {
    if (m_pStream) m_pStream->Release();
    if (m_nHandle) m_dll.Close(m_nHandle);
  }
  CEfcStream(const CEfcStream&) = delete;
  CEfcStream& operator=(const CEfcStream&) = delete;

  // Opens the container and takes the stream over its payload; a failure is logged in the name
  // of the core operation `what`.
  bool Open(const char* what, const char* path) {
    // A zero handle is the failure value here.
    m_nHandle = m_dll.LoadFromFile(path);
    if (!m_nHandle) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::%s(%s) Error, m_CQMZFileDll.LoadFromFile Error\n", what, path);
      return false;
    }
    void* stream = nullptr;
    // A failed query and a null stream both count as failure; the open handle is then closed by
    // the destructor.
    if (!m_dll.QueryInterface(m_nHandle, platform::IID_IStream, &stream) || !stream) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::%s(%s) Error, m_CQMZFileDll.QueryInterface(IID_IStream) Error\n", what,
                path);
      return false;
    }
    m_pStream = static_cast<platform::IStream*>(stream);
    return true;
  }
  // The stream is given back before the handle is closed, as the container library asks.
  void ReleaseStream() {
    if (m_pStream) m_pStream->Release();
    m_pStream = nullptr;
  }
  // Reads the attribute into a 128-byte buffer and forces a terminator in case the library filled
  // all of it; returns an empty string when the call fails.
  std::string Attribute() {
    char text[128] = {};
    if (!m_dll.GetAudioChannel(m_nHandle, text)) return {};
    text[sizeof text - 1] = '\0';
    return text;
  }
  platform::IStream* Stream() const { return m_pStream; }

 private:
  CQMZFileDll& m_dll;
  int m_nHandle = 0;
  platform::IStream* m_pStream = nullptr;
};

}  // namespace

// ---- Attaching and the compose step ----

CFrameCompositor::~CFrameCompositor() { Detach(); }

// Must run before Compose. It sizes the four frame buffers for width x height with the negated
// height used for top-down frames, and publishes the parts last, under the lock Compose holds.
void CFrameCompositor::Attach(int width, int height, const Parts& parts) {
  m_nWidth = width;
  m_nHeight = height;
  // Zeroed, so that no leftover memory ever reaches the channel, the preview or a recording
  // (a tick without any source sends buffer A as it is).
  for (CMyBmpData* buffer : {&m_BufferA, &m_BufferB, &m_OutputCopy, &m_PrevPicture}) {
    // A failed allocation is logged and Attach goes on; that buffer is left without bits.
    uint8_t* bits = buffer->Alloc(m_nWidth, -m_nHeight);
    if (bits) {
      std::memset(bits, 0, buffer->Capacity());
    } else {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Init() 无法分配%dx%d的图像缓冲区\n", m_nWidth, m_nHeight);
    }
  }
  platform::LockGuard guard(m_csSource);
  m_parts = parts;
}

// Each owned object is moved out under its lock and destroyed when the function returns, outside
// the locks.
void CFrameCompositor::Detach() {
  ClearEffects();
  std::unique_ptr<CMyImageFile> default_picture;
  {
    platform::LockGuard guard(m_csDefaultPicture);
    default_picture = std::move(m_pDefaultPicture);
  }
  std::unique_ptr<CMyBmpData> whitening_mask;
  std::unique_ptr<CMyBmpData> transition_mask;
  {
    platform::LockGuard guard(m_csSource);
    m_pMainSource = nullptr;
    m_pPIPSource = nullptr;
    m_parts = Parts{};
    whitening_mask = std::move(m_pWhiteningMask);
    transition_mask = std::move(m_pPendingTransitionMask);
    m_TransitionMask.Free();
  }
}

// Runs one whole tick under the source lock, so every setter waits for the tick to end. The
// returned pointer is whichever of buffers A and B ended up holding the frame; its contents are
// overwritten by the next Compose.
CFrameCompositor::Frame CFrameCompositor::Compose() {
  platform::LockGuard source_guard(m_csSource);
  // Counted on every tick. StartTransition resets it to 0, so the step drawn is the number of
  // ticks since the new picture: 0, then 1, 2 and so on.
  ++m_nTransitionCounter;
  CMyBmpData* p = &m_BufferA;
  CMyBmpData* q = &m_BufferB;

  const int result = PullMainSource(p, q);
  // ShowDefaultPicture writes into buffer A, and p is still A here, because the pull returns NONE
  // before any swap.
  if (result == OUTPUT_IMAGE_NONE) ShowDefaultPicture();
  if (m_bPIPOn) DrawPictureInPicture(p);
  if (m_bSubtitleOn || m_bLyricOn) DrawTexts(p);
  {
    // A separate lock, so CopyOutput waits only for this copy and not for the whole tick.
    platform::LockGuard output_guard(m_csOutput);
    m_OutputCopy.CopyFrom(*p);
  }
  return {p, result};
}

bool CFrameCompositor::CopyOutput(CMyBmpData* dst, int fitMode) {
  // Reads only the snapshot taken at the end of a tick; fitMode is passed on to the image core.
  if (!dst || !m_parts.imageCore) return false;
  platform::LockGuard guard(m_csOutput);
  m_parts.imageCore->CopyImage(dst, &m_OutputCopy, fitMode);
  return true;
}

// Pulls the main source into p and runs the steps that belong to a pulled frame. The result of
// the pull; OUTPUT_IMAGE_NONE when there is no source or no frame.
int CFrameCompositor::PullMainSource(CMyBmpData*& p, CMyBmpData*& q) {
  if (!m_pMainSource) return OUTPUT_IMAGE_NONE;
  const int result = m_pMainSource->GetImageData(p, FIT_LETTERBOX);
  if (result == OUTPUT_IMAGE_NONE) return result;
  // A new picture starts a transition from the last picture; other results let a running
  // transition go on.
  if (result == OUTPUT_IMAGE_NEW_PICTURE) StartTransition();
  DrawTransition(p, q);
  // Stretch and whitening apply only while the main source is the camera given in the parts.
  if (m_pMainSource && m_pMainSource == m_parts.camera) ApplyCameraSteps(p, q);
  // Effects go onto whatever buffer p points to after the transition and camera steps.
  ApplyEffects(p);
  return result;
}

void CFrameCompositor::StartTransition() {
  // Returns without starting when there is no picture source or no last picture; the counter is
  // then not reset.
  if (!m_parts.pictures || !m_parts.pictures->GetLastPicture(&m_PrevPicture, FIT_LETTERBOX)) return;
  // The pending settings are copied only here, so a SetTransition made during a transition takes
  // effect with the next new picture.
  m_ActiveTransition = m_PendingTransition;
  if (m_ActiveTransition.eEffect == TRANSITION_MASK && m_ActiveTransition.szMaskFile[0] != '\0') {
    // The mask was decoded when the transition was set; a mask that could not be decoded leaves
    // the transition without one, which shows the new picture at once.
    const bool copied = m_pPendingTransitionMask && m_TransitionMask.Alloc(m_nWidth, -m_nHeight) &&
                        m_TransitionMask.CopyFrom(*m_pPendingTransitionMask);
    if (!copied) m_TransitionMask.Free();
  }
  m_nTransitionCounter = 0;
}

void CFrameCompositor::DrawTransition(CMyBmpData*& p, CMyBmpData*& q) {
  const TransitionParam& t = m_ActiveTransition;
  // Nothing is drawn for an effect outside FADE..MASK, or once kTransitionSteps ticks have passed.
  if (t.eEffect < TRANSITION_FADE || t.eEffect > TRANSITION_MASK || m_nTransitionCounter >= kTransitionSteps) return;
  const int step = m_nTransitionCounter;
  // Each call writes into q the blend, for this step, of the previous picture and the new frame p.
  switch (t.eEffect) {
    case TRANSITION_FADE:
      m_parts.imageCore->TransitionFade(q, &m_PrevPicture, p, step);
      break;
    case TRANSITION_SLIDE:
      m_parts.imageCore->TransitionSlide(q, &m_PrevPicture, p, step, t.bNewIn, t.eDir);
      break;
    case TRANSITION_BLINDS:
      m_parts.imageCore->TransitionBlinds(q, &m_PrevPicture, p, step, t.eDir);
      break;
    case TRANSITION_QUADRANTS:
      m_parts.imageCore->TransitionQuadrants(q, &m_PrevPicture, p, step, t.bNewIn, t.eRotation);
      break;
    default:
      m_parts.imageCore->TransitionMask(q, &m_PrevPicture, p, step, t.bNewIn, t.eRotation, &m_TransitionMask);
      break;
  }
  // After the swap p holds the blended frame, and q holds the raw one, which later steps reuse as
  // scratch.
  std::swap(p, q);
}

void CFrameCompositor::ApplyCameraSteps(CMyBmpData*& p, CMyBmpData*& q) {
  // Cuts m_uVerticalStretch/200 of the height from the top and from the bottom. For example, h=480
  // with stretch 20 gives cut 48, so rows 48 to 432 are kept.
  if (m_uVerticalStretch != 0) {
    const unsigned h = static_cast<unsigned>(p->AbsHeight());
    const unsigned cut = (h * m_uVerticalStretch) / 200;
    const platform::RECT rect{0, static_cast<platform::LONG>(cut), p->Width(), static_cast<platform::LONG>(h - cut)};
    m_parts.imageCore->CropZoom(q, p, &rect);
    std::swap(p, q);
  }
  // Reads the mask and gamma table that SetSkinWhiteningParam swaps in under this same source
  // lock.
  if (m_bWhiteningOn) {
    m_parts.imageCore->SkinWhitening(q, p, &m_WhiteningParam, m_GammaTable, m_pWhiteningMask.get());
    std::swap(p, q);
  }
}

void CFrameCompositor::ApplyEffects(CMyBmpData* p) {
  // Holding m_csEffect keeps RemoveEffect and ClearEffects from destroying an entry's image while
  // it is being drawn.
  platform::LockGuard effect_guard(m_csEffect);
  for (EffectEntry& entry : m_vecEffects) {
    const CMyBmpData* frame = entry.pImage->GetCurrentFrame();
    // An effect with no current frame is skipped for this tick.
    if (!frame) continue;
    // bAdditive was set at load time from the container attribute being "1".
    if (entry.bAdditive)
      m_parts.imageCore->AddImage(p, frame);
    else
      m_parts.imageCore->OverlayNonBlack(p, frame);
  }
}

// Without a frame from the main source, buffer A shows the default picture; without one it keeps
// what the previous tick left in it.
void CFrameCompositor::ShowDefaultPicture() {
  // Taken while Compose already holds the source lock.
  platform::LockGuard default_guard(m_csDefaultPicture);
  if (!m_pDefaultPicture) return;
  const CMyBmpData* frame = m_pDefaultPicture->GetCurrentFrame();
  // Raw bytes are copied without scaling, and only when A can hold the whole picture, which was
  // loaded at the output size.
  if (frame && frame->Bits() && m_BufferA.Bits() && m_BufferA.Capacity() >= frame->ImageSize())
    std::memcpy(m_BufferA.Bits(), frame->Bits(), frame->ImageSize());
}

void CFrameCompositor::DrawPictureInPicture(CMyBmpData* p) {
  int result = OUTPUT_IMAGE_NONE;
  // Without a PIP source or frame, the default picture is scaled into the PIP buffer instead; with
  // neither, the buffer keeps its last content.
  if (m_pPIPSource) result = m_pPIPSource->GetImageData(&m_PIPBuffer, FIT_FILL);
  if (result == OUTPUT_IMAGE_NONE) {
    platform::LockGuard default_guard(m_csDefaultPicture);
    if (m_pDefaultPicture) m_parts.imageCore->CopyImage(&m_PIPBuffer, m_pDefaultPicture->GetCurrentFrame(), FIT_FILL);
  }
  m_parts.imageCore->DrawPIP(p, &m_rcPIP, &m_PIPBuffer, 1);
}

void CFrameCompositor::DrawTexts(CMyBmpData* p) {
  m_parts.textProcessor->SetImage(p);
  if (m_bSubtitleOn) m_parts.textProcessor->DrawText();
  IPlayer* player = m_parts.player;
  // Lyrics need a loaded lyric, the lyric switch and a player, and a position above 0.
  if (m_bLyricLoaded && m_bLyricOn && player) {
    const double seconds = player->GetPosition();
    if (seconds > 0) {
      // Seconds to milliseconds, truncated: 12.3456 s gives 12345 ms.
      const int ms = static_cast<int>(seconds * 1000);
      if (player->GetLyricState(&m_LyricRecord, ms)) m_parts.textProcessor->DrawLrc(&m_LyricRecord);
      // Title and singer show only during the first five seconds of play.
      if (seconds < 5.0) m_parts.textProcessor->DrawSongInfo(m_szSongTitle, m_szSongSinger, nullptr);
    }
  }
  m_parts.textProcessor->GetImage(p);
}

// ---- Sources ----

void CFrameCompositor::SetMainSource(IOutputImageData* source) {
  platform::LockGuard guard(m_csSource);
  m_pMainSource = source;
}

void CFrameCompositor::ClearPIPSource() {
  platform::LockGuard guard(m_csSource);
  m_pPIPSource = nullptr;
}

int CFrameCompositor::SetPIPSource(IOutputImageData* source, const float rect[4]) {
  if (!source || !rect) return 0;
  const int w = m_nWidth;
  const int h = m_nHeight;
  // Products in single precision, truncated toward zero; then kept inside the frame, so that the
  // box the picture is scaled into is the box that is seen.
  auto edge = [](float fraction, int size) {
    // For example, w=640 with fractions 0.25 and 0.75 gives left 160 and right 480. A right or
    // bottom of 1.2 is cut to 1 by min and gives 640. A left of 1.2 clamps to 640 inside edge and
    // leaves an empty box.
    const float pixels = std::trunc(static_cast<float>(size) * fraction);
    if (!(pixels > 0.0f)) return 0;  // also NaN
    return pixels >= static_cast<float>(size) ? size : static_cast<int>(pixels);
  };
  const platform::RECT box{edge(rect[0], w), edge(rect[1], h), edge(std::min(rect[2], 1.0f), w),
                           edge(std::min(rect[3], 1.0f), h)};
  // A zero-area or inverted box is rejected before anything is changed.
  if (box.right <= box.left || box.bottom <= box.top) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetPIPSource Error, 画中画区域为空(%f, %f, %f, %f)\n", rect[0], rect[1], rect[2],
              rect[3]);
    return 0;
  }
  {
    platform::LockGuard guard(m_csSource);
    // On a failed allocation the PIP source is cleared and 0 returned.
    if (!m_PIPBuffer.Alloc(box.right - box.left, -(box.bottom - box.top))) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetPIPSource Error, 无法分配%dx%d的画中画缓冲区\n", box.right - box.left,
                box.bottom - box.top);
      m_pPIPSource = nullptr;
      return 0;
    }
    // Zeroed so that a tick without any PIP frame or default picture shows black, not old bytes.
    std::memset(m_PIPBuffer.Bits(), 0, m_PIPBuffer.ImageSize());
    m_rcPIP = box;
    m_pPIPSource = source;
  }
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::SetPIPSource:\nleft:%d=%f*%d\ntop:%d=%f*%d\nright:%d=%f*%d\nbottom:%d=%f*%d\n",
            box.left, rect[0], w, box.top, rect[1], h, box.right, rect[2], w, box.bottom, rect[3], h);
  return 1;
}

void CFrameCompositor::EnablePIP(int on) {
  platform::LockGuard guard(m_csSource);
  m_bPIPOn = on;
}

// Only the sources trade places; the PIP box and buffer size stay as they were.
void CFrameCompositor::SwapMainAndPIP() {
  platform::LockGuard guard(m_csSource);
  std::swap(m_pMainSource, m_pPIPSource);
}

// ---- Transition, stretch, whitening ----

int CFrameCompositor::SetTransition(const TransitionParam& transition) {
  // Works on a copy whose mask path is forced to end with a terminator.
  TransitionParam copy = transition;
  copy.szMaskFile[sizeof copy.szMaskFile - 1] = '\0';
  std::unique_ptr<CMyBmpData> mask;
  if (copy.eEffect == TRANSITION_MASK && copy.szMaskFile[0] != '\0') {
    // Decoded here, outside the lock, at the output size; a failed new, allocation or decode
    // leaves mask null, and the transition then runs without one.
    mask.reset(new (std::nothrow) CMyBmpData());
    if (mask && (!mask->Alloc(m_nWidth, -m_nHeight) || !LoadSingleFrameEfc(copy.szMaskFile, mask.get())))
      mask.reset();
  }
  platform::LockGuard guard(m_csSource);
  m_PendingTransition = copy;
  // The previous pending mask ends up in `mask` and is freed after the guard releases the lock.
  std::swap(m_pPendingTransitionMask, mask);
  return 1;
}

void CFrameCompositor::SetVerticalStretch(unsigned n) {
  platform::LockGuard guard(m_csSource);
  // Clamped to 20, so at most a tenth of the height is cut at each end.
  m_uVerticalStretch = n > 20 ? 20 : n;
}

int CFrameCompositor::SetSkinWhiteningParam(const SkinWhiteningParam& param) {
  if (!m_parts.imageCore) return 0;
  SkinWhiteningParam copy = param;
  copy.szMaskFile[sizeof copy.szMaskFile - 1] = '\0';
  // Everything is prepared aside and swapped in only when complete: a failure leaves the
  // settings in force untouched.
  std::unique_ptr<CMyBmpData> mask;
  // With a mask mode, the mask starts at all 255 and a named mask file is drawn over it; any
  // failure returns 0 with the old settings in force.
  if (copy.nMaskMode != SKIN_MASK_NONE) {
    mask.reset(new (std::nothrow) CMyBmpData());
    if (!mask || !mask->Alloc(m_nWidth, -m_nHeight)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetSkinWhiteningParam new CMyBmpData Error\n");
      return 0;
    }
    std::memset(mask->Bits(), 255, mask->ImageSize());
    if (copy.szMaskFile[0] != '\0' && !LoadSingleFrameEfc(copy.szMaskFile, mask.get())) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetSkinWhiteningParam LoadSingleFrameEfc(%s) Error\n", copy.szMaskFile);
      return 0;
    }
    // The tinted mode tints the mask in place with the given colour.
    if (copy.nMaskMode == SKIN_MASK_BLEND_TINTED)
      m_parts.imageCore->TintImage(mask.get(), mask.get(), copy.byRed, copy.byGreen, copy.byBlue);
  }
  uint8_t table[256];
  // A gamma of 1 or less keeps the previous table while the other new parameters take effect.
  const bool new_table = copy.fGamma > 1.0f;
  if (new_table) m_parts.imageCore->MakeGammaTable(table, copy.fGamma);
  {
    platform::LockGuard guard(m_csSource);
    std::swap(m_pWhiteningMask, mask);
    if (new_table) std::memcpy(m_GammaTable, table, sizeof table);
    m_WhiteningParam = copy;
  }
  return 1;  // the old mask goes with `mask`, outside the lock
}

void CFrameCompositor::EnableSkinWhitening(int on) {
  platform::LockGuard guard(m_csSource);
  m_bWhiteningOn = on;
}

// ---- Effect pictures ----

bool CFrameCompositor::LoadSingleFrameEfc(const char* path, CMyBmpData* buffer) {
  if (!m_parts.imageCore) return false;
  if (!HasEfcExtension(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::LoadSingleFrameEfc(%s) Error, 格式不符\n", path);
    return false;
  }
  CEfcStream efc(m_qmz);
  if (!efc.Open("LoadSingleFrameEfc", path)) return false;
  // Drawn stretched over the whole buffer, so the mask matches the output size.
  const int drawn = m_parts.imageCore->DrawImageStream(buffer, efc.Stream(), FIT_STRETCH);
  // The stream goes back before the container handle, which efc's destructor closes on return.
  efc.ReleaseStream();
  if (!drawn) LOG_WRITE(LOG_LEVEL_ERROR, "CCore::LoadSingleFrameEfc(%s) 失败，无法加载文件\n", path);
  return drawn != 0;
}

// Sets *opened once the container and stream are open, so callers can tell an open failure
// (already logged) from a picture that failed to decode.
std::unique_ptr<CMyImageFile> CFrameCompositor::LoadEfcPicture(const char* what, const char* path, FitMode fitMode,
                                                    std::string* attribute, bool* opened) {
  *opened = false;
  CEfcStream efc(m_qmz);
  if (!efc.Open(what, path)) return nullptr;
  *opened = true;
  std::unique_ptr<CMyImageFile> picture(
      m_parts.imageCore->LoadImageFromStream(efc.Stream(), m_nWidth, m_nHeight, fitMode));
  efc.ReleaseStream();
  // The attribute is read only for a loaded picture, after the stream was released and while the
  // handle is still open.
  if (picture && attribute) *attribute = efc.Attribute();
  return picture;
}

int CFrameCompositor::AddEffect(const char* path) {
  if (!path || !m_parts.imageCore) return 0;
  if (!HasEfcExtension(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::ImageEffectAdd(%s) Error, 格式不符\n", path);
    return 0;
  }
  // Paths are compared exactly, so the same file under another spelling is listed twice.
  auto listed = [&] {
    return std::any_of(m_vecEffects.begin(), m_vecEffects.end(),
                       [&](const EffectEntry& e) { return e.strPath == path; });
  };
  {
    platform::LockGuard guard(m_csEffect);
    // A path already listed returns 1 without loading.
    if (listed()) return 1;
  }
  std::string attribute;
  bool opened = false;
  // Loaded without m_csEffect, so Compose is not held up by decoding; two callers may load the
  // same path at once.
  std::unique_ptr<CMyImageFile> picture = LoadEfcPicture("ImageEffectAdd", path, FIT_STRETCH, &attribute, &opened);
  if (!picture) return 0;
  EffectEntry entry;
  entry.bAdditive = attribute == "1" ? 1 : 0;
  entry.strPath = path;
  entry.pImage = std::move(picture);
  platform::LockGuard guard(m_csEffect);
  // Checked again under the lock: if another call added the path meanwhile, this copy is dropped
  // and 1 is still returned.
  if (!listed()) m_vecEffects.push_back(std::move(entry));
  return 1;
}

int CFrameCompositor::RemoveEffect(const char* path) {
  if (!path) return 0;
  std::unique_ptr<CMyImageFile> removed;
  {
    platform::LockGuard guard(m_csEffect);
    auto it = std::find_if(m_vecEffects.begin(), m_vecEffects.end(),
                           [&](const EffectEntry& e) { return e.strPath == path; });
    if (it == m_vecEffects.end()) return 0;
    // The image is moved out and destroyed when the function returns, after the lock is released.
    removed = std::move(it->pImage);
    m_vecEffects.erase(it);
  }
  return 1;
}

// Also run by Detach, after the work thread has stopped and before the image core goes.
void CFrameCompositor::ClearEffects() {
  // The entries are swapped out under the lock and destroyed at the end of the function, outside
  // it.
  std::vector<EffectEntry> removed;
  {
    platform::LockGuard guard(m_csEffect);
    removed.swap(m_vecEffects);
  }
}

int CFrameCompositor::SetDefaultPicture(const char* path) {
  if (!path || !m_parts.imageCore) return 0;
  // Existence is checked first, so a missing file logs that rather than a format error.
  if (!platform::FileExists(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetDefaultImageFile(%s) 失败，文件不存在\n", path);
    return 0;
  }
  if (!HasEfcExtension(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetDefaultImageFile(%s) Error, 格式不符\n", path);
    return 0;
  }
  bool opened = false;
  std::unique_ptr<CMyImageFile> picture = LoadEfcPicture("SetDefaultImageFile", path, FIT_LETTERBOX, nullptr, &opened);
  if (!picture) {
    // Only a decode failure is logged here; an open failure was logged by LoadEfcPicture.
    if (opened) LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetDefaultImageFile(%s) 失败，无法加载文件\n", path);
    return 0;
  }
  {
    platform::LockGuard guard(m_csDefaultPicture);
    std::swap(m_pDefaultPicture, picture);
  }
  return 1;  // the old picture goes with `picture`, outside the lock
}

// ---- Texts ----

void CFrameCompositor::SetSubtitleEnabled(int on) {
  platform::LockGuard guard(m_csSource);
  m_bSubtitleOn = on;
}

void CFrameCompositor::SetLyricEnabled(int on) {
  platform::LockGuard guard(m_csSource);
  m_bLyricOn = on;
}

// Only the loaded flag is cleared; the title and singer stay until the next SetSongInfo.
void CFrameCompositor::ForgetLyric() {
  platform::LockGuard guard(m_csSource);
  m_bLyricLoaded = 0;
}

void CFrameCompositor::SetSongInfo(const char* title, const char* singer, bool loaded) {
  platform::LockGuard guard(m_csSource);
  // Copies the full member size from each pointer, so title and singer must point at buffers at
  // least that large.
  std::memcpy(m_szSongTitle, title, sizeof m_szSongTitle);
  std::memcpy(m_szSongSinger, singer, sizeof m_szSongSinger);
  // A false `loaded` leaves the flag as it was; only ForgetLyric clears it.
  if (loaded) m_bLyricLoaded = 1;
}
