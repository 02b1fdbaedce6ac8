/*
 * Builds the engine's components from the kSteps table. Load runs each step's create, then its
 * init, in table order. A failed create or init is mapped to that step's status and log line, and
 * everything is released before returning. The text processor and picture source steps use the
 * image core made two and three rows earlier, so the table order matters.
 */
#include "engine/core/ComponentSet.h"

#include "Common/ComponentFactory.h"
#include "Common/LogWriter.h"
#include "engine/interfaces/ISourceCamera.h"
#include "engine/core/CoreStatus.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceDesktop.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/ITextProcessor.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/interfaces/IRecord.h"
#include "engine/interfaces/IMixer.h"

// One step of Load: how the component is made and initialised, and what its failures are.
struct CComponentSet::Step {
  // Status and log line used when create yields no object.
  int missingStatus;
  const char* missingLog;
  // Status and log line used when the object exists but its init fails; the object stays in its
  // member until ReleaseAll.
  int initStatus;
  const char* initLog;
  // create stores the new object in the set's member and reports whether it is non-null; init runs
  // only after create succeeded.
  bool (*create)(CComponentSet& set);
  bool (*init)(CComponentSet& set);
};

const CComponentSet::Step CComponentSet::kSteps[] = {
    {CORE_STATUS_NO_MIXER, "CCore::Init() Error, 无法加载Blendery.dll\n", CORE_STATUS_MIXER_INIT,
     "CCore::Init() m_pIMixer->Init() Error\n",
     [](CComponentSet& s) { return (s.m_pMixer = s.Create<IMixer>("Blendery.dll")) != nullptr; },
     [](CComponentSet& s) { return s.m_pMixer->Init() != 0; }},
    {CORE_STATUS_NO_IMAGECORE, "CCore::Init() Error, 无法加载Pictoria.dll\n", CORE_STATUS_IMAGECORE_INIT,
     "CCore::Init() m_pIImageCore->Init() Error\n",
     [](CComponentSet& s) { return (s.m_pImageCore = s.Create<IImageCore>("Pictoria.dll")) != nullptr; },
     [](CComponentSet& s) { return s.m_pImageCore->Init() != 0; }},
    {CORE_STATUS_NO_TEXTPROCESSOR, "CCore::Init() Error, 无法加载文字处理器\n", CORE_STATUS_TEXTPROCESSOR_INIT,
     "CCore::Init() m_pITextProcessor->Init() Error\n",
     [](CComponentSet& s) {
       // The text processor comes from the image core, so this step must come after the image
       // core's; reset hands ownership to a ComponentPtr, whose deleter calls Release.
       s.m_pTextProcessor.reset(s.m_pImageCore->CreateTextProcessor());
       return s.m_pTextProcessor != nullptr;
     },
     // A negative height asks for a top-down canvas, as the frames are.
     [](CComponentSet& s) { return s.m_pTextProcessor->Init(s.m_nWidth, -s.m_nHeight) != 0; }},
    {CORE_STATUS_NO_SOURCEIMAGE, "CCore::Init() Error, 无法创建图片源\n", CORE_STATUS_SOURCEIMAGE_INIT,
     "CCore::Init() m_pISourceImage->Init() Error\n",
     [](CComponentSet& s) {
       // Made by the image core like the text processor, so this step also depends on the image
       // core step before it.
       s.m_pSourceImage.reset(s.m_pImageCore->CreateSourceImage());
       return s.m_pSourceImage != nullptr;
     },
     [](CComponentSet& s) { return s.m_pSourceImage->Init() != 0; }},
    {CORE_STATUS_NO_CAMERA, "CCore::Init() Error, 无法加载Lenscatch.dll\n", CORE_STATUS_CAMERA_INIT,
     "CCore::Init() m_pISourceCamera->Init() Error\n",
     [](CComponentSet& s) { return (s.m_pCamera = s.Create<ISourceCamera>("Lenscatch.dll")) != nullptr; },
     [](CComponentSet& s) {
       // The plug callback is handed over only after a successful Init; it is whatever Load
       // received.
       if (!s.m_pCamera->Init()) return false;
       s.m_pCamera->SetPlugCallback(s.m_pPlugCallback);
       return true;
     }},
    {CORE_STATUS_NO_PLAYER, "CCore::Init() Error, 无法加载Reelcast.dll\n", CORE_STATUS_PLAYER_INIT,
     "CCore::Init() m_pIPlayer->Init(PLAYERID_MAIN) Error\n",
     [](CComponentSet& s) { return (s.m_pPlayer = s.Create<IPlayer>("Reelcast.dll")) != nullptr; },
     [](CComponentSet& s) {
       // The main player id is set only once Init has succeeded.
       if (!s.m_pPlayer->Init()) return false;
       s.m_pPlayer->SetPlayerID(PLAYERID_MAIN);
       return true;
     }},
};

// Components are released before the libraries that hold their code are unloaded; the other order
// would call Release into unloaded code.
CComponentSet::~CComponentSet() {
  ReleaseAll();
  FreeLibraries();
}

// Calls kCreateInstanceExport of dllName through m_Dlls; Create casts the untyped result to the
// wanted interface.
void* CComponentSet::CreateRaw(const char* dllName) { return m_Dlls.CallDllFunction(dllName, kCreateInstanceExport); }

int CComponentSet::Load(int width, int height, IUsbCameraPlugCB* plugCallback) {
  // Stored before any step runs, because the text processor's init reads the size and the camera's
  // init reads the callback.
  m_nWidth = width;
  m_nHeight = height;
  m_pPlugCallback = plugCallback;
  for (const Step& step : kSteps) {
    int status = CORE_STATUS_OK;
    // A failed create skips init, so init never sees a null member.
    if (!step.create(*this)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "%s", step.missingLog);
      status = step.missingStatus;
    } else if (!step.init(*this)) {
      LOG_WRITE(LOG_LEVEL_ERROR, "%s", step.initLog);
      status = step.initStatus;
    }
    if (status != CORE_STATUS_OK) {
      // Releases the failing step's object and all earlier ones, while the libraries stay loaded.
      // For example, a camera Init failure returns CORE_STATUS_CAMERA_INIT with the mixer, image
      // core, text processor and picture source already released.
      ReleaseAll();
      return status;
    }
  }
  return CORE_STATUS_OK;
}

void CComponentSet::ReleaseAll() {
  // The engine's fixed order: the mixer first, the image core last, after the objects it made
  // (the text processor and the picture and desktop sources).
  m_pMixer.reset();
  m_pRecord.reset();
  m_pPlayer.reset();
  m_pRecordViewPlayer.reset();
  m_pCamera.reset();
  m_pSourceImage.reset();
  m_pDesktop.reset();
  m_pTextProcessor.reset();
  m_pImageCore.reset();
}
