#include "engine/core/Hubworks.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

#include "Common/LogWriter.h"
#include "engine/interfaces/IImageCore.h"
#include "engine/interfaces/ISourceImage.h"
#include "engine/interfaces/IPlayer.h"
#include "engine/interfaces/IMixer.h"
#include "platform/base/error.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/com/combase.h"
#include "platform/registry/registry.h"
#include "platform/win/message.h"

namespace {

constexpr const char* kStatusTexts[] = {
    "成功",
    "无法加载QMZFile.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看",
    "无法加载Blendery.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看",
    "初始化调音台失败，请检查声卡是否已经插入电脑",
    "无法加载Pictoria.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看",
    "图像核心初始化失败",
    "无法加载文字处理器",
    "文字处理器初始化失败",
    "无法创建图片源",
    "图片源初始化失败",
    "无法加载Lenscatch.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看",
    "摄像头源初始化失败",
    "无法加载Reelcast.dll，该文件可能已被损坏，请重新安装Orvane虚拟视频试试看",
    "播放器初始化失败",
    "无法创建VCam通知接收器",
    "VCam共享内存初始化失败",
    "主线程无法工作",
};

constexpr char kVirtualCameraClsid[] = "{F93A0F10-9A4D-4EF4-B8DC-04AFAC5C73E6}";
constexpr char kClsidKeyPrefix[] = "SOFTWARE\\Classes\\CLSID\\";
// The helper programs ("Tallyman.exe", "Relabel.exe") as files of the program folder.
constexpr char kTallymanProgram[] = "Tallyman";
constexpr char kRelabelProgram[] = "Relabel";

// An open registry key, closed when it goes.
struct KeyCloser {
  void operator()(platform::HKEY key) const { platform::RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<std::remove_pointer_t<platform::HKEY>, KeyCloser>;

std::string WithoutExtension(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Starts a helper program of the program folder without waiting for it. A missing or
// unstartable program is only logged: the engine works without its helpers.
bool StartHelperProgram(const char* program, const std::string& argument, platform::Elevation elevation) {
  const std::string path = platform::ProgramFolder() + program;
  if (!platform::FileExists(path)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::ShellExecuteEx(%s %s) Error, 文件不存在\n", path.c_str(), argument.c_str());
    return false;
  }
  if (platform::StartProcess(path, {argument}, elevation) < 0) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::ShellExecuteEx(%s %s) Error code(%d)\n", path.c_str(), argument.c_str(),
              static_cast<int>(platform::GetLastError()));
    return false;
  }
  return true;
}

}  // namespace

const char* CoreStatusText(int status) {
  if (status < 0 || status >= static_cast<int>(std::size(kStatusTexts))) return "";
  return kStatusTexts[status];
}

CCore::CCore() {
  platform::CoInitializeEx(nullptr, platform::COINIT_APARTMENTTHREADED);
  platform::CreateDirectories(platform::AppDataFolder() + "/" + WithoutExtension(platform::ProgramFileName()) +
                              "/Dmps/");
  // Readers of the channel may run with fewer rights than the program; let their size requests in.
  if (platform::UINT msg = platform::RegisterWindowMessage(kVCamSizeRequestMessage))
    platform::ChangeWindowMessageFilter(msg, platform::MSGFLT_ADD);
  StartHelperProgram(kTallymanProgram, "run", platform::Elevation::None);
}

CCore::~CCore() {
  StartHelperProgram(kTallymanProgram, "quit", platform::Elevation::None);
  m_CWorkThread.StopWork();
  // The effect pictures, the default picture and the masks go before the components and their
  // libraries: the image core made or drew them.
  ReleaseComponents();
  m_Components.FreeLibraries();
  LOG_WRITE(LOG_LEVEL_APPEND, "Hubworks.dll Quit Completed!\n");
  platform::CoUninitialize();
  m_CChimeboxDll.Free();
  m_CQMZFileDll.Free();
  m_CVCamWriter.Close();
  m_CNotifyReceiver.Close();
}

int CCore::Fail(int status) {
  m_nStatus = status;
  return 0;
}

int CCore::Init(int width, int height) {
  if (m_bInitAttempted) {
    // Components of the first attempt may still be loaded; loading them again would leak them.
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Init() Error, 不能重复初始化\n");
    return IsInitialised() ? 1 : 0;
  }
  m_bInitAttempted = true;
  m_nWidth = width;
  m_nHeight = height;

  const std::string program_folder = platform::ProgramFolder();
  platform::SetDllDirectory(program_folder);
  platform::SetDllDirectory(program_folder + "codecs/");
  platform::SetDllDirectory(program_folder + "codecs/real/");

  if (!m_CQMZFileDll.Init(program_folder)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Init() Error, m_CQMZFileDll.Init() Error\n");
    return Fail(CORE_STATUS_NO_QMZFILE);
  }
  const int status = m_Components.Load(m_nWidth, m_nHeight, this);
  if (status != CORE_STATUS_OK) return Fail(status);

  // Every failure from here on releases the components as the ones above do.
  if (!m_CNotifyReceiver.Init(this)) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Init() Error, 无法创建VCam通知接收器\n");
    ReleaseComponents();
    return Fail(CORE_STATUS_NO_RECEIVER);
  }
  if (!m_CVCamWriter.Open()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Init() Error, VCam共享内存初始化失败\n");
    ReleaseComponents();
    return Fail(CORE_STATUS_NO_VCAM);
  }

  CFrameCompositor::Parts parts;
  parts.imageCore = m_Components.ImageCore();
  parts.textProcessor = m_Components.TextProcessor();
  parts.pictures = m_Components.SourceImage();
  parts.camera = m_Components.Camera();
  parts.player = m_Components.Player();
  m_Compositor.Attach(m_nWidth, m_nHeight, parts);
  m_bInitialised.store(1);
  LOG_WRITE(LOG_LEVEL_APPBEGIN, "Hubworks.dll Init Completed!\n");
  m_nStatus = CORE_STATUS_OK;
  return 1;
}

void CCore::ReleaseComponents() {
  m_bInitialised.store(0);
  m_Compositor.Detach();
  m_Components.ReleaseAll();
}

void CCore::Release() { delete this; }

int CCore::Run() {
  if (!IsInitialised()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Run() Error, 内核初始化未成功\n");
    return 0;
  }
  m_CWorkThread.SetDoWork(this);
  if (!m_CWorkThread.StartWork()) {
    LOG_WRITE(LOG_LEVEL_ERROR, "CCore::Run() Error, m_CWorkThread.StartWork无法工作\n");
    return Fail(CORE_STATUS_NO_WORKTHREAD);
  }
  m_CWorkThread.SetMgrTimer100ns(m_llFramePeriod100ns);
  LOG_WRITE(LOG_LEVEL_APPBEGIN, "Hubworks.dll is Running!\n");
  return 1;
}

const char* CCore::GetLastErrorText() { return CoreStatusText(m_nStatus); }

// ---- Notify windows ----

void CCore::AddNotifyWindow(platform::HWND hwnd) {
  if (!IsInitialised()) return;
  {
    platform::LockGuard guard(m_csNotify);
    if (std::find(m_vecNotifyWnd.begin(), m_vecNotifyWnd.end(), hwnd) == m_vecNotifyWnd.end())
      m_vecNotifyWnd.push_back(hwnd);
  }
  if (IPlayer* player = m_Components.Player()) player->AddNotifyWindow(hwnd);
  if (IMixer* mixer = m_Components.Mixer()) mixer->AddNotifyWindow(hwnd);
}

void CCore::RemoveNotifyWindow(platform::HWND hwnd) {
  if (!IsInitialised()) return;
  {
    platform::LockGuard guard(m_csNotify);
    auto it = std::find(m_vecNotifyWnd.begin(), m_vecNotifyWnd.end(), hwnd);
    if (it != m_vecNotifyWnd.end()) m_vecNotifyWnd.erase(it);
  }
  if (IPlayer* player = m_Components.Player()) player->RemoveNotifyWindow(hwnd);
  if (IMixer* mixer = m_Components.Mixer()) mixer->RemoveNotifyWindow(hwnd);
}

void CCore::PostToNotifyWindows(platform::UINT message, platform::WPARAM wparam, platform::LPARAM lparam) {
  platform::LockGuard guard(m_csNotify);
  for (platform::HWND hwnd : m_vecNotifyWnd) platform::PostMessage(hwnd, message, wparam, lparam);
}

void CCore::OnFilterNotify(int, int) {}

void CCore::OnSizeRequest(int width, int height) {
  if (!IsInitialised()) return;
  PostToNotifyWindows(kCoreMsgSizeRequest, static_cast<platform::WPARAM>(width), height);
  LOG_WRITE(LOG_LEVEL_SAY, "外部应用程序要求VCam输出图片大小：%dx%d\n", width, height);
}

void CCore::OnCameraPlugged() {
  if (IsInitialised()) PostToNotifyWindows(kCoreMsgCameraPlugged, 0, 0);
}

void CCore::OnCameraUnplugged() {
  if (IsInitialised()) PostToNotifyWindows(kCoreMsgCameraUnplugged, 0, 0);
}

// ---- The tick and the output copy ----

void CCore::DoWork() {
  if (!IsInitialised()) return;
  const CFrameCompositor::Frame frame = m_Compositor.Compose();
  // Logged when writing starts failing and when it works again, not on every tick in between.
  const bool written = m_CVCamWriter.WriteFrame(*frame.image);
  if (written != m_bChannelWritable) {
    m_bChannelWritable = written;
    if (written) {
      LOG_WRITE(LOG_LEVEL_SAY, "CCore::CreateFrame() 共享内存恢复写入\n");
    } else {
      LOG_WRITE(LOG_LEVEL_ERROR, "CCore::CreateFrame() 无法将数据写入共享内存\n");
    }
  }
  if (frame.result == OUTPUT_IMAGE_NEW_PICTURE) PostToNotifyWindows(kCoreMsgNewPicture, 0, 0);
  PostToNotifyWindows(kCoreMsgFrameReady, 0, 0);
}

int CCore::GetImageData(CMyBmpData* dst, int mode) {
  if (!IsInitialised() || !dst) return OUTPUT_IMAGE_NONE;
  m_Compositor.CopyOutput(dst, mode);
  return OUTPUT_IMAGE_WRITTEN;
}

void CCore::CopyOutputImage(CMyBmpData* dst) {
  if (!IsInitialised() || !dst) return;
  m_Compositor.CopyOutput(dst, FIT_FILL);
}

// ---- Virtual camera name and helper programs ----

int CCore::GetVirtualCameraName(char* buffer, uint32_t bufferBytes) {
  if (!buffer || bufferBytes == 0) return 0;
  buffer[0] = '\0';
  const std::string key_path = std::string(kClsidKeyPrefix) + kVirtualCameraClsid;
  platform::HKEY opened = nullptr;
  if (platform::RegOpenKeyEx(platform::HKEY_LOCAL_MACHINE, key_path.c_str(), 0, platform::KEY_QUERY_VALUE, &opened) !=
      platform::ERROR_SUCCESS)
    return 0;
  const UniqueKey key(opened);
  platform::DWORD type = platform::REG_NONE;
  platform::DWORD size = 0;
  // Only a text value is a name; anything else would hand the caller unterminated bytes.
  if (platform::RegQueryValueEx(key.get(), nullptr, nullptr, &type, nullptr, &size) == platform::ERROR_SUCCESS &&
      (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)) {
    size = bufferBytes;
    if (platform::RegQueryValueEx(key.get(), nullptr, nullptr, &type, reinterpret_cast<platform::BYTE*>(buffer),
                                  &size) == platform::ERROR_SUCCESS &&
        (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)) {
      buffer[std::min<uint32_t>(size, bufferBytes - 1)] = '\0';
      return 1;
    }
  }
  buffer[0] = '\0';
  return 0;
}

int CCore::RenameVirtualCamera(const char* parameters) {
  if (!parameters) return 0;
  // The user's name is one argument, whatever spaces or quotes it holds. The machine part of the
  // registry normally lives in the user's own store: elevating would clear the environment that
  // names it, and the renamer would write root's store, which the user never reads. Only a
  // store the user cannot write asks for elevation.
  const platform::Elevation elevation = platform::RegHiveWritable(platform::HKEY_LOCAL_MACHINE)
                                            ? platform::Elevation::None
                                            : platform::Elevation::Admin;
  return StartHelperProgram(kRelabelProgram, parameters, elevation) ? 1 : 0;
}
