// The frame pipeline of the core: the work tick that composes one output frame, and the setters
// that change what the tick draws.
//
// Locks: the tick holds m_csSource for its whole run and takes, one at a time inside it, the
// default picture lock, the effect lock and the output lock. Each setter takes one lock. Setters
// decode pictures (effects, the default picture, masks) before they take their lock and only
// swap the result in under it, so a setter never makes the tick wait for a decode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "Common/LogWriter.h"
#include "engine/core/Hubworks.h"
#include "engine/imagecore/IImageCore.h"
#include "engine/imagecore/ISourceDesktop.h"
#include "engine/imagecore/ISourceImage.h"
#include "engine/imagecore/ITextProcessor.h"
#include "engine/imagecore/MyImageFile.h"
#include "engine/player/IPlayer.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

namespace {

// The extension after the last dot is "efc" in any letter case.
bool HasEfcExtension(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  return dot != std::string_view::npos && platform::EqualsNoCase(path.substr(dot + 1), "efc");
}

// Owns an open QMZ handle and the stream over its payload.
class CEfcStream {
 public:
  explicit CEfcStream(CQMZFileDll& dll) : m_dll(dll) {}
  ~CEfcStream() {
    if (m_pStream) m_pStream->Release();
    if (m_nHandle) m_dll.Close(m_nHandle);
  }
  CEfcStream(const CEfcStream&) = delete;
  CEfcStream& operator=(const CEfcStream&) = delete;

  // Opens the container and takes the stream over its payload; a failure is logged in the name
  // of the core operation `what`.
  bool Open(const char* what, const char* path) {
    m_nHandle = m_dll.LoadFromFile(path);
    if (!m_nHandle) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::%s(%s) Error, m_CQMZFileDll.LoadFromFile Error\n", what, path);
      return false;
    }
    void* stream = nullptr;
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

// ---- The tick ----

void CCore::DoWork() {
  if (!IsInitialised()) return;
  platform::LockGuard source_guard(m_csSource);
  ++m_nTransitionCounter;
  CMyBmpData* p = &m_BufferA;
  CMyBmpData* q = &m_BufferB;

  const int result = PullMainSource(p, q);
  if (result == OUTPUT_IMAGE_NONE) ShowDefaultPicture();
  if (m_bPIPOn) DrawPictureInPicture(p);
  if (m_bSubtitleOn || m_bLyricOn) DrawTexts(p);
  {
    platform::LockGuard output_guard(m_csOutput);
    m_OutputCopy.CopyFrom(*p);
  }
  if (!m_CVCamWriter.WriteFrame(*p)) LOG_WRITE(LOG_LEVEL_ERROR, "CCore::CreateFrame() 无法将数据写入共享内存\n");
  if (result == OUTPUT_IMAGE_NEW_PICTURE) PostToNotifyWindows(kCoreMsgNewPicture, 0, 0);
  PostToNotifyWindows(kCoreMsgFrameReady, 0, 0);
}

// Pulls the main source into p and runs the steps that belong to a pulled frame. The result of
// the pull; OUTPUT_IMAGE_NONE when there is no source or no frame.
int CCore::PullMainSource(CMyBmpData*& p, CMyBmpData*& q) {
  if (!m_pMainSource) return OUTPUT_IMAGE_NONE;
  const int result = m_pMainSource->GetImageData(p, FIT_LETTERBOX);
  if (result == OUTPUT_IMAGE_NONE) return result;
  if (result == OUTPUT_IMAGE_NEW_PICTURE) StartTransition();
  DrawTransition(p, q);
  if (m_pMainSource == static_cast<IOutputImageData*>(m_pISourceCamera)) ApplyCameraSteps(p, q);
  ApplyEffects(p);
  return result;
}

void CCore::StartTransition() {
  if (!m_pISourceImage || !m_pISourceImage->GetLastPicture(&m_PrevPicture, FIT_LETTERBOX)) return;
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

void CCore::DrawTransition(CMyBmpData*& p, CMyBmpData*& q) {
  const TransitionParam& t = m_ActiveTransition;
  if (t.eEffect < TRANSITION_FADE || t.eEffect > TRANSITION_MASK || m_nTransitionCounter >= kTransitionSteps) return;
  const int step = m_nTransitionCounter;
  switch (t.eEffect) {
    case TRANSITION_FADE:
      m_pIImageCore->TransitionFade(q, &m_PrevPicture, p, step);
      break;
    case TRANSITION_SLIDE:
      m_pIImageCore->TransitionSlide(q, &m_PrevPicture, p, step, t.bNewIn, t.eDir);
      break;
    case TRANSITION_BLINDS:
      m_pIImageCore->TransitionBlinds(q, &m_PrevPicture, p, step, t.eDir);
      break;
    case TRANSITION_QUADRANTS:
      m_pIImageCore->TransitionQuadrants(q, &m_PrevPicture, p, step, t.bNewIn, t.eRotation);
      break;
    default:
      m_pIImageCore->TransitionMask(q, &m_PrevPicture, p, step, t.bNewIn, t.eRotation, &m_TransitionMask);
      break;
  }
  std::swap(p, q);
}

void CCore::ApplyCameraSteps(CMyBmpData*& p, CMyBmpData*& q) {
  if (m_uVerticalStretch != 0) {
    const unsigned h = static_cast<unsigned>(p->AbsHeight());
    const unsigned cut = (h * m_uVerticalStretch) / 200;
    const platform::RECT rect{0, static_cast<platform::LONG>(cut), p->Width(), static_cast<platform::LONG>(h - cut)};
    m_pIImageCore->CropZoom(q, p, &rect);
    std::swap(p, q);
  }
  if (m_bWhiteningOn) {
    m_pIImageCore->SkinWhitening(q, p, &m_WhiteningParam, m_GammaTable, m_pWhiteningMask.get());
    std::swap(p, q);
  }
}

void CCore::ApplyEffects(CMyBmpData* p) {
  platform::LockGuard effect_guard(m_csEffect);
  for (EffectEntry& entry : m_vecEffects) {
    const CMyBmpData* frame = entry.pImage->GetCurrentFrame();
    if (!frame) continue;
    if (entry.bAdditive)
      m_pIImageCore->AddImage(p, frame);
    else
      m_pIImageCore->OverlayNonBlack(p, frame);
  }
}

// Without a frame from the main source, buffer A shows the default picture; without one it keeps
// what the previous tick left in it.
void CCore::ShowDefaultPicture() {
  platform::LockGuard default_guard(m_csDefaultPicture);
  if (!m_pDefaultPicture) return;
  const CMyBmpData* frame = m_pDefaultPicture->GetCurrentFrame();
  if (frame && frame->Bits() && m_BufferA.Bits() && m_BufferA.Capacity() >= frame->ImageSize())
    std::memcpy(m_BufferA.Bits(), frame->Bits(), frame->ImageSize());
}

void CCore::DrawPictureInPicture(CMyBmpData* p) {
  int result = OUTPUT_IMAGE_NONE;
  if (m_pPIPSource) result = m_pPIPSource->GetImageData(&m_PIPBuffer, FIT_FILL);
  if (result == OUTPUT_IMAGE_NONE) {
    platform::LockGuard default_guard(m_csDefaultPicture);
    if (m_pDefaultPicture) m_pIImageCore->CopyImage(&m_PIPBuffer, m_pDefaultPicture->GetCurrentFrame(), FIT_FILL);
  }
  m_pIImageCore->DrawPIP(p, &m_rcPIP, &m_PIPBuffer, 1);
}

void CCore::DrawTexts(CMyBmpData* p) {
  m_pITextProcessor->SetImage(p);
  if (m_bSubtitleOn) m_pITextProcessor->DrawText();
  if (m_bLyricLoaded && m_bLyricOn && m_pIPlayer) {
    const double seconds = m_pIPlayer->GetPosition();
    if (seconds > 0) {
      const int ms = static_cast<int>(seconds * 1000);
      if (m_pIPlayer->GetLyricState(&m_LyricRecord, ms)) m_pITextProcessor->DrawLrc(&m_LyricRecord);
      if (seconds < 5.0) m_pITextProcessor->DrawSongInfo(m_szSongTitle, m_szSongSinger, nullptr);
    }
  }
  m_pITextProcessor->GetImage(p);
}

// ---- Sources ----

int CCore::SetMainSource(unsigned kind) {
  if (!IsInitialised()) return 0;
  IOutputImageData* source = nullptr;
  switch (kind) {
    case CORE_SOURCE_NONE:
      break;
    case CORE_SOURCE_CAMERA:
      source = m_pISourceCamera;
      break;
    case CORE_SOURCE_PICTURE:
      source = m_pISourceImage;
      break;
    case CORE_SOURCE_PLAYER:
      source = m_pIPlayer;
      break;
    case CORE_SOURCE_DESKTOP:
      source = m_pISourceDesktop;
      break;
    default:
      return 0;
  }
  if (kind != CORE_SOURCE_NONE && !source) return 0;
  platform::LockGuard guard(m_csSource);
  m_pMainSource = source;
  return 1;
}

int CCore::SetPIPSource(int kind, const float rect[4]) {
  if (!IsInitialised()) return 0;
  IOutputImageData* source = nullptr;
  switch (kind) {
    case CORE_SOURCE_CAMERA:
      source = m_pISourceCamera;
      break;
    case CORE_SOURCE_PICTURE:
      source = m_pISourceImage;
      break;
    case CORE_SOURCE_PLAYER:
      source = m_pIPlayer;
      break;
    default: {
      platform::LockGuard guard(m_csSource);
      m_pPIPSource = nullptr;
      return 1;
    }
  }
  if (!source || !rect) return 0;
  const int w = m_nWidth;
  const int h = m_nHeight;
  // Products in single precision, truncated toward zero; then kept inside the frame, so that the
  // box the picture is scaled into is the box that is seen.
  auto edge = [](float fraction, int size) {
    const float pixels = std::trunc(static_cast<float>(size) * fraction);
    if (!(pixels > 0.0f)) return 0;  // also NaN
    return pixels >= static_cast<float>(size) ? size : static_cast<int>(pixels);
  };
  const platform::RECT box{edge(rect[0], w), edge(rect[1], h), edge(std::min(rect[2], 1.0f), w),
                           edge(std::min(rect[3], 1.0f), h)};
  if (box.right <= box.left || box.bottom <= box.top) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetPIPSource Error, 画中画区域为空(%f, %f, %f, %f)\n", rect[0], rect[1], rect[2],
              rect[3]);
    return 0;
  }
  {
    platform::LockGuard guard(m_csSource);
    if (!m_PIPBuffer.Alloc(box.right - box.left, -(box.bottom - box.top))) {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetPIPSource Error, 无法分配%dx%d的画中画缓冲区\n", box.right - box.left,
                box.bottom - box.top);
      m_pPIPSource = nullptr;
      return 0;
    }
    std::memset(m_PIPBuffer.Bits(), 0, m_PIPBuffer.ImageSize());
    m_rcPIP = box;
    m_pPIPSource = source;
  }
  LOG_WRITE(LOG_LEVEL_SAY, "CCore::SetPIPSource:\nleft:%d=%f*%d\ntop:%d=%f*%d\nright:%d=%f*%d\nbottom:%d=%f*%d\n",
            box.left, rect[0], w, box.top, rect[1], h, box.right, rect[2], w, box.bottom, rect[3], h);
  return 1;
}

void CCore::EnablePIP(int on) {
  platform::LockGuard guard(m_csSource);
  m_bPIPOn = on;
}

int CCore::SwapMainAndPIP() {
  if (!IsInitialised()) return 0;
  platform::LockGuard guard(m_csSource);
  std::swap(m_pMainSource, m_pPIPSource);
  return 1;
}

// ---- Transition, stretch, whitening ----

int CCore::SetTransition(const TransitionParam* transition) {
  if (!IsInitialised() || !transition) return 0;
  TransitionParam copy = *transition;
  copy.szMaskFile[sizeof copy.szMaskFile - 1] = '\0';
  std::unique_ptr<CMyBmpData> mask;
  if (copy.eEffect == TRANSITION_MASK && copy.szMaskFile[0] != '\0') {
    mask.reset(new (std::nothrow) CMyBmpData());
    if (mask && (!mask->Alloc(m_nWidth, -m_nHeight) || !LoadSingleFrameEfc(copy.szMaskFile, mask.get())))
      mask.reset();
  }
  platform::LockGuard guard(m_csSource);
  m_PendingTransition = copy;
  std::swap(m_pPendingTransitionMask, mask);
  return 1;
}

int CCore::SetVerticalStretch(unsigned n) {
  if (!IsInitialised()) return 0;
  platform::LockGuard guard(m_csSource);
  m_uVerticalStretch = n > 20 ? 20 : n;
  return 1;
}

int CCore::SetSkinWhiteningParam(const SkinWhiteningParam* param) {
  if (!IsInitialised() || !param) return 0;
  SkinWhiteningParam copy = *param;
  copy.szMaskFile[sizeof copy.szMaskFile - 1] = '\0';
  // Everything is prepared aside and swapped in only when complete: a failure leaves the
  // settings in force untouched.
  std::unique_ptr<CMyBmpData> mask;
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
    if (copy.nMaskMode == SKIN_MASK_BLEND_TINTED)
      m_pIImageCore->TintImage(mask.get(), mask.get(), copy.byRed, copy.byGreen, copy.byBlue);
  }
  uint8_t table[256];
  const bool new_table = copy.fGamma > 1.0f;
  if (new_table) m_pIImageCore->MakeGammaTable(table, copy.fGamma);
  {
    platform::LockGuard guard(m_csSource);
    std::swap(m_pWhiteningMask, mask);
    if (new_table) std::memcpy(m_GammaTable, table, sizeof table);
    m_WhiteningParam = copy;
  }
  return 1;  // the old mask goes with `mask`, outside the lock
}

void CCore::EnableSkinWhitening(int on) {
  if (!IsInitialised()) return;
  platform::LockGuard guard(m_csSource);
  m_bWhiteningOn = on;
}

// ---- Effect pictures ----

bool CCore::LoadSingleFrameEfc(const char* path, CMyBmpData* buffer) {
  if (!HasEfcExtension(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::LoadSingleFrameEfc(%s) Error, 格式不符\n", path);
    return false;
  }
  CEfcStream efc(m_CQMZFileDll);
  if (!efc.Open("LoadSingleFrameEfc", path)) return false;
  const int drawn = m_pIImageCore->DrawImageStream(buffer, efc.Stream(), FIT_STRETCH);
  efc.ReleaseStream();
  if (!drawn) LOG_WRITE(LOG_LEVEL_ERROR, "CCore::LoadSingleFrameEfc(%s) 失败，无法加载文件\n", path);
  return drawn != 0;
}

std::unique_ptr<CMyImageFile> CCore::LoadEfcPicture(const char* what, const char* path, int fitMode,
                                                    std::string* attribute, bool* opened) {
  *opened = false;
  CEfcStream efc(m_CQMZFileDll);
  if (!efc.Open(what, path)) return nullptr;
  *opened = true;
  std::unique_ptr<CMyImageFile> picture(
      m_pIImageCore->LoadImageFromStream(efc.Stream(), m_nWidth, m_nHeight, fitMode));
  efc.ReleaseStream();
  if (picture && attribute) *attribute = efc.Attribute();
  return picture;
}

int CCore::ImageEffectAdd(const char* path) {
  if (!IsInitialised() || !path) return 0;
  if (!HasEfcExtension(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::ImageEffectAdd(%s) Error, 格式不符\n", path);
    return 0;
  }
  auto listed = [&] {
    return std::any_of(m_vecEffects.begin(), m_vecEffects.end(), [&](const EffectEntry& e) { return e.strPath == path; });
  };
  {
    platform::LockGuard guard(m_csEffect);
    if (listed()) return 1;
  }
  std::string attribute;
  bool opened = false;
  std::unique_ptr<CMyImageFile> picture = LoadEfcPicture("ImageEffectAdd", path, FIT_STRETCH, &attribute, &opened);
  if (!picture) return 0;
  EffectEntry entry;
  entry.bAdditive = attribute == "1" ? 1 : 0;
  entry.strPath = path;
  entry.pImage = std::move(picture);
  platform::LockGuard guard(m_csEffect);
  if (!listed()) m_vecEffects.push_back(std::move(entry));
  return 1;
}

int CCore::ImageEffectRemove(const char* path) {
  if (!IsInitialised() || !path) return 0;
  std::unique_ptr<CMyImageFile> removed;
  {
    platform::LockGuard guard(m_csEffect);
    auto it = std::find_if(m_vecEffects.begin(), m_vecEffects.end(),
                           [&](const EffectEntry& e) { return e.strPath == path; });
    if (it == m_vecEffects.end()) return 0;
    removed = std::move(it->pImage);
    m_vecEffects.erase(it);
  }
  return 1;
}

// Also run by the destructor, after the work thread has stopped and before the image core goes.
void CCore::ImageEffectClear() {
  std::vector<EffectEntry> removed;
  {
    platform::LockGuard guard(m_csEffect);
    removed.swap(m_vecEffects);
  }
}

int CCore::SetDefaultImageFile(const char* path) {
  if (!IsInitialised() || !path) return 0;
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
    if (opened) LOG_WRITE(LOG_LEVEL_ERROR, "CCore::SetDefaultImageFile(%s) 失败，无法加载文件\n", path);
    return 0;
  }
  CMyImageFile* old = nullptr;
  {
    platform::LockGuard guard(m_csDefaultPicture);
    old = m_pDefaultPicture;
    m_pDefaultPicture = picture.release();
  }
  delete old;
  return 1;
}
