// Lumaview, the desktop program: one copy per session, the settings, the skin, the engine, the
// main window and its message loop; afterwards the tear-down and, after an accepted change of
// the output size, a new start of itself.

#include <cstdio>
#include <string>

#include "app/lumaview/AppContext.h"
#include "app/lumaview/ConfigFile.h"
#include "outside/vcamview/LoopbackFeed.h"
#include "app/lumaview/MainFrame.h"
#include "app/lumaview/MessageBox.h"
#include "app/lumaview/SingleInstance.h"
#include "app/lumaview/SplashWnd.h"
#include "app/toolkit/ResourceManager.h"
#include "app/toolkit/dxWindow.h"
#include "engine/interfaces/ICore.h"
#include "outside/fetchery/Fetchery.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/registry/profile.h"
#include "platform/ui/ui.h"

using namespace platform;
using namespace lumaview;

namespace {

constexpr const char* kEngineLibrary = "Hubworks.dll";
constexpr const char* kEngineFactory = "CreateInstance";

// The engine library, loaded for the program's whole life.
class CEngineLibrary {
 public:
  ~CEngineLibrary() { Unload(); }
  // The engine object; nullptr with `missing` naming what could not be found.
  ICore* Load(const std::string& programDir, std::string* missing) {
    const std::string path = programDir + kEngineLibrary;
    m_module = LoadLibrary(path);
    if (!m_module) {
      *missing = MapModuleName(path);
      return nullptr;
    }
    auto create = reinterpret_cast<void* (*)()>(GetProcAddress(m_module, kEngineFactory));
    if (!create) {
      *missing = MapModuleName(path) + " (" + kEngineFactory + ")";
      return nullptr;
    }
    return static_cast<ICore*>(create());
  }
  void Unload() {
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
  }

 private:
  ModuleHandle m_module = nullptr;
};

// A first start leaves the defaults in vcam.ini, so a person finds the keys to change.
void WriteIniDefaults(const AppSettings& settings) {
  if (settings.dataDir.empty() || platform::FileExists(settings.IniPath())) return;
  WritePrivateProfileString("base", "exit", settings.minimizeOnClose ? "0" : "1", settings.IniPath().c_str());
  WritePrivateProfileString("base", "defloc", settings.defaultLocation ? "1" : "0", settings.IniPath().c_str());
  WritePrivateProfileString("Output", "HD", settings.hdOutput ? "1" : "0", settings.IniPath().c_str());
}

std::string SkinPath(const AppSettings& settings) {
  return settings.programDir + (settings.skin == 1 ? "Resource/Black.rdb" : "Resource/Blue.rdb");
}

// Every end after the window existed goes through here, in the order of the start reversed.
struct Teardown {
  CConfigDownload* download = nullptr;
  AppContext* app = nullptr;
  CEngineLibrary* engine = nullptr;
  bool fetchery = false;
  void Run() {
    vcamview::CLoopbackFeed::Instance().Stop();
    // The download's callback may still run until the library has stopped; only then does the
    // context it reports to go away.
    if (fetchery) FetcheryDestroy();
    if (download) download->Cancel();
    if (app) app->store.Close();
    CloseSkin();
    if (engine) engine->Unload();
  }
};

int RunProgram() {
  CSingleInstance instance;
  if (instance.Acquire() == InstanceStart::OtherActivated) return 0;

  AppContext app;
  app.settings = LoadSettings(ProgramFolder());
  app.programPath = ProgramFolder() + "Lumaview";
  WriteIniDefaults(app.settings);

  dxToolkitInit();
  CSplashWnd splash(app.settings.programDir);
  app.splash = [&splash](const std::string& text) { splash.SetText(text); };
  app.splash("正在加载资源包...");
  if (!OpenSkin(SkinPath(app.settings))) {
    // Without its skin the program cannot draw a single window of its own.
    splash.Close();
    MessageBox(nullptr, ("无法加载皮肤文件 " + SkinPath(app.settings)).c_str(), "提示", 0);
    return 0;
  }
  if (app.settings.skin != 1) dxSetFocusMarkColor(RGB(0x2D, 0x6F, 0xE0));

  CEngineLibrary engine;
  std::string missing;
  app.core = engine.Load(app.settings.programDir, &missing);
  if (!app.core) {
    splash.Close();
    CMessageBox::Show("找不到程序组件 " + missing + "，请重新安装。", "提示", nullptr);
    engine.Unload();
    CloseSkin();
    return 0;
  }

  app.splash("正在初始化窗口...");
  CConfigDownload download;
  Teardown teardown{&download, &app, &engine};
  CMainFrame frame(app);
  if (!frame.Open()) {
    if (app.core) app.core->Release();
    app.core = nullptr;
    teardown.Run();
    return -1;
  }
  splash.Close();
  app.splash = nullptr;
  instance.Listen([&frame] { frame.ShowFront(); });
  frame.OnMessage(kConfigReadyMessage, [&](WPARAM, LPARAM, LRESULT& result) {
    result = 0;
    OnConfigDownloaded(app.settings, download, app.programPath);
    return true;
  });
  const std::string service = ConfigServiceAddress();
  if (!service.empty() && FetcheryInit()) {
    teardown.fetchery = true;
    download.Start(service, app.settings.dataDir, frame.m_hWnd, kConfigReadyMessage);
  }

  if (app.settings.engineReady == 0) {
    CMessageBox::Show(app.core ? app.core->GetLastErrorText() : "", "提示", frame.m_hWnd);
    // Destroying the window releases the engine; the rest of the tear-down follows.
    DestroyWindow(frame.m_hWnd);
    teardown.Run();
    return 0;
  }
  app.core->Run();
  vcamview::CLoopbackFeed::Instance().Start(app.settings.programDir);
  TraceLine("running");

  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  if (frame.m_hWnd && IsWindow(frame.m_hWnd)) DestroyWindow(frame.m_hWnd);
  teardown.Run();
  if (app.restart) {
    TraceLine("restarting");
    StartProcess(app.programPath, {});
  }
  return 0;
}

}  // namespace

int main() {
  if (!HasDisplay()) {
    std::fprintf(stderr, "Lumaview: no display\n");
    return 1;
  }
  return RunProgram();
}
