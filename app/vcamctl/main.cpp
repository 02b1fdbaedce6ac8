// vcamctl: the virtual camera without the desktop program. It loads the core engine from its own
// folder as the desktop program does, tells it what to show, runs the message loop (the engine's
// size-request receiver lives on this thread) and stops on Ctrl+C, SIGTERM or after --seconds.
// With --play it plays a file as the main source and ends at the end of playback (unless --loop).
// With --record it records the composed picture and the default microphone (or the sound alone)
// and finishes the file however it stops.
// Exit codes: 0 done, 1 bad arguments or a setting the engine refused (also a file nothing can
// play), 2 the engine did not start, 3 the recording could not be started or written completely.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/vcamctl/VcamctlCamera.h"
#include "app/vcamctl/VcamctlOptions.h"
#include "engine/interfaces/ICore.h"
#include "engine/interfaces/IPlayer.h"
#include "outside/vcamview/LoopbackFeed.h"
#include "platform/base/debugger.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/thread.h"
#include "platform/base/time.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace {

std::atomic<bool> g_stop{false};
void OnSignal(int) { g_stop.store(true); }

constexpr char kHubworks[] = "Hubworks.dll";
constexpr char kDefaultBackground[] = "Effect/bg/蓝色经典.efc";
constexpr platform::UINT_PTR kStopCheckTimer = 1;
constexpr platform::UINT_PTR kFirstFrameTimer = 2;
// How long a recording waits for the engine's first picture before it starts anyway.
constexpr platform::UINT kFirstFrameTimeoutMs = 5000;

struct LoopState {
  uint64_t frames = 0;
  uint32_t started_ms = 0;
  double seconds = 0;
  ICore* core = nullptr;
  bool playing = false;  // --play: the end of playback ends the program
  bool loop = false;     // ... or starts it again
  bool awaiting_first_frame = false;
  bool playback_failed = false;  // the player ended the file because it could not be decoded
};
LoopState g_loop;
std::unique_ptr<CCameraFollower> g_camera;  // the chosen camera, on this thread only

// Counts the engine's frames, reports size requests and ends the loop when it is time.
platform::LRESULT WindowProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wparam,
                             platform::LPARAM lparam) {
  if (message == kCoreMsgFrameReady) {
    ++g_loop.frames;
    g_loop.awaiting_first_frame = false;
  } else if (message == kCoreMsgSizeRequest) {
    std::printf("vcamctl: a camera reader asks for %lux%ld (restart with --size to follow it)\n",
                static_cast<unsigned long>(wparam), static_cast<long>(lparam));
    std::fflush(stdout);
  } else if (message == kPlayerMsgPlaybackEnd && wparam == PLAYERID_MAIN && g_loop.playing) {
    if (lparam == kPlayerEndFailed) {
      // Looping a file that cannot be decoded would fail again at once.
      g_loop.playback_failed = true;
      platform::PostQuitMessage(0);
    } else if (g_loop.loop) {
      g_loop.core->PlayerStop();
      g_loop.core->PlayerStart();
    } else {
      platform::PostQuitMessage(0);
    }
  } else if (message == kCoreMsgCameraPlugged) {
    if (g_camera) g_camera->OnCameraPlugged();
  } else if (message == kCoreMsgCameraUnplugged) {
    if (g_camera) g_camera->OnCameraUnplugged();
  } else if (message == platform::WM_TIMER && wparam == kFirstFrameTimer) {
    if (g_stop.load() || platform::GetTickCount() - g_loop.started_ms >= kFirstFrameTimeoutMs)
      g_loop.awaiting_first_frame = false;
  } else if (message == platform::WM_TIMER && wparam == kStopCheckTimer) {
    const double elapsed = (platform::GetTickCount() - g_loop.started_ms) / 1000.0;
    if (g_stop.load() || (g_loop.seconds > 0 && elapsed >= g_loop.seconds)) platform::PostQuitMessage(0);
  }
  return platform::DefWindowProc(hwnd, message, wparam, lparam);
}

std::vector<std::string> PicturesOf(const std::string& folder, std::string& error) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
  if (ec) error = "cannot read the folder " + folder + ": " + ec.message();
  std::sort(files.begin(), files.end());
  return files;
}

// Where the engine's log writers put this program's log files.
std::string LogFolder() {
  std::string name = platform::ProgramFileName();
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return platform::AppDataFolder() + "/" + name + "/Logs/";
}

// Tells the engine what the options ask for; false with a message on the first refusal.
bool Configure(ICore* core, const VcamctlOptions& o, std::string& error) {
  auto refused = [&](const std::string& what) {
    error = "the engine refused " + what;
    return false;
  };
  if (!o.default_picture.empty() && !core->SetDefaultImageFile(o.default_picture.c_str()))
    return refused("the default picture " + o.default_picture);
  // Without a choice, the camera-off background the desktop program also starts with, when the
  // program folder has it.
  const std::string background = platform::ProgramFolder() + kDefaultBackground;
  if (o.default_picture.empty() && platform::FileExists(background)) core->SetDefaultImageFile(background.c_str());
  if (o.transition && !core->SetTransition(&*o.transition)) return refused("the transition");
  if (!o.slideshow_folder.empty()) {
    std::vector<std::string> pictures = PicturesOf(o.slideshow_folder, error);
    if (!error.empty()) return false;
    if (pictures.empty()) {
      error = "no pictures in " + o.slideshow_folder;
      return false;
    }
    for (const std::string& p : pictures)
      if (core->ImageAddPicture(p.c_str()) < 0) return refused("the picture " + p);
    if (o.interval_ms && !core->ImageSetInterval(o.interval_ms)) return refused("the interval");
    if (!core->SetMainSource(CORE_SOURCE_PICTURE) || !core->ImageStart()) return refused("the slide show");
  }
  if (!o.camera.empty()) {
    g_camera = std::make_unique<CCameraFollower>(core, o.camera, o.camera_format);
    if (!g_camera->Start(error)) return false;
    if (o.stretch_percent && !core->SetVerticalStretch(static_cast<unsigned>(o.stretch_percent)))
      return refused("the stretch");
    if (!o.whitening.empty()) {
      SkinWhiteningParam param{};
      if (!LoadWhiteningPreset(platform::ProgramFolder(), o.whitening, param, error)) return false;
      if (!core->SetSkinWhiteningParam(&param)) return refused("the whitening preset " + o.whitening);
      core->EnableSkinWhitening(1);
    }
  }
  if (o.desktop) {
    if (!core->SetDeskCapROI(&*o.desktop) || !core->SetMainSource(CORE_SOURCE_DESKTOP) || !core->DesktopStart())
      return refused("the desktop region");
  }
  for (const std::string& e : o.effects)
    if (!core->ImageEffectAdd(e.c_str())) return refused("the effect " + e);
  if (!o.subtitle.empty()) {
    const TextColor text{255, 255, 255, 255};
    const TextColor back{160, 0, 0, 0};
    if (!core->TextSetSubtitleStyle(o.subtitle_font.c_str(), static_cast<uint32_t>(o.subtitle_size_px), 1, &text,
                                    &back))
      return refused("the subtitle style");
    core->TextSetSubtitle(o.subtitle.c_str(), o.subtitle_y, o.scroll_step, 1);
    core->SetSubtitleEnabled(1);
  }
  if (!o.play_file.empty()) {
    // The choice is made when the song opens, so the flag goes first.
    if (o.lead_vocal) core->SetLeadVocal(*o.lead_vocal);
    if (!core->PlayerOpenFile(o.play_file.c_str())) {
      error = "nothing can play " + o.play_file;
      return false;
    }
    core->PlayerSetVolume(static_cast<float>(o.volume) / 100.0f);
    if (!o.lyric_file.empty()) {
      const TextColor regular{255, 255, 255, 255};
      const TextColor past{255, 40, 160, 255};
      const TextColor pen{255, 0, 0, 0};
      if (!core->TextSetLyricStyle("黑体", 30, 1, &regular, &past, 2, &pen, &pen)) return refused("the lyric style");
      if (!core->PlayerLoadLyric(o.lyric_file.c_str())) return refused("the lyric " + o.lyric_file);
      core->SetLyricEnabled(1);
    }
    if (!core->SetMainSource(CORE_SOURCE_PLAYER) || !core->PlayerStart()) return refused("to play " + o.play_file);
  }
  if (o.pip_kind) {
    if (!core->SetPIPSource(o.pip_kind, o.pip_rect)) return refused("the picture-in-picture source or box");
    core->EnablePIP(1);
  }
  return true;
}

constexpr uint16_t kRecordPeriodMs = 50;
constexpr uint32_t kRecordRate = 44100;
constexpr uint16_t kRecordBits = 16;
constexpr uint16_t kRecordChannels = 2;

// Until the engine has composed its first picture its output is an empty black buffer; a
// recording started before that would open with it. Returns once the first frame is out, the
// time-out has passed or the user asked to stop.
void AwaitFirstFrame(platform::HWND window) {
  if (g_loop.frames > 0) return;
  g_loop.awaiting_first_frame = true;
  g_loop.started_ms = platform::GetTickCount();
  platform::SetTimer(window, kFirstFrameTimer, 100, nullptr);
  platform::MSG msg;
  while (g_loop.awaiting_first_frame) {
    if (platform::GetMessage(&msg, nullptr, 0, 0) <= 0) {
      platform::PostQuitMessage(0);  // for the main loop, which ends at once
      break;
    }
    platform::DispatchMessage(&msg);
  }
  platform::KillTimer(window, kFirstFrameTimer);
  g_loop.awaiting_first_frame = false;
}

// Creates and starts the recording as the desktop program does; 0, or 3 with a message.
int StartRecording(ICore* core, const VcamctlOptions& o) {
  const int width = o.record_video ? o.width : 0;
  const int height = o.record_video ? o.height : 0;
  if (!core->RecordCreateFile(o.record_file.c_str(), width, height, kRecordPeriodMs, kRecordRate, kRecordBits,
                              kRecordChannels) ||
      !core->RecordStart()) {
    std::fprintf(stderr, "vcamctl: cannot record to %s (the reason is in the log in %s)\n", o.record_file.c_str(),
                 LogFolder().c_str());
    return 3;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  VcamctlOptions options;
  std::string error;
  if (!ParseVcamctlOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::fprintf(stderr, "vcamctl: %s\n%s", error.c_str(), VcamctlUsage());
    return 1;
  }
  if (options.help) {
    std::fputs(VcamctlUsage(), stdout);
    return 0;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // The engine's trace lines (time stamps, thread ids, module lists) are for its developers.
  platform::SetDebuggerOutputEnabled(options.verbose);

  const std::string path = platform::ProgramFolder() + kHubworks;
  platform::ModuleHandle hubworks = platform::LoadLibrary(path);
  auto create = hubworks ? reinterpret_cast<void* (*)()>(platform::GetProcAddress(hubworks, "CreateInstance")) : nullptr;
  ICore* core = create ? static_cast<ICore*>(create()) : nullptr;
  if (!core) {
    std::fprintf(stderr, "vcamctl: cannot load the engine %s\n", path.c_str());
    return 2;
  }
  if (!core->Init(options.width, options.height)) {
    std::fprintf(stderr, "vcamctl: the engine did not start: %s\n", core->GetLastErrorText());
    core->Release();
    platform::FreeLibrary(hubworks);
    return 2;
  }

  platform::WNDCLASS wc;
  const std::string window_class = "vcamctl-" + std::to_string(platform::GetCurrentProcessId());
  wc.lpfnWndProc = &WindowProc;
  wc.lpszClassName = window_class.c_str();
  platform::RegisterClass(&wc);
  platform::HWND window = platform::CreateWindowEx(0, window_class.c_str(), window_class.c_str(), 0, 0, 0, 0, 0,
                                                   platform::HWND_MESSAGE, nullptr, nullptr, nullptr);
  core->AddNotifyWindow(window);

  int code = 0;
  if (options.list_cameras) {
    if (!ListCameras(core, stdout)) std::printf("vcamctl: no camera\n");
  } else if (!Configure(core, options, error)) {
    std::fprintf(stderr, "vcamctl: %s (the reason is in the log in %s)\n", error.c_str(), LogFolder().c_str());
    code = 1;
  } else if (!core->Run()) {
    std::fprintf(stderr, "vcamctl: the engine did not start: %s\n", core->GetLastErrorText());
    code = 2;
  } else {
    const bool recording = !options.record_file.empty();
    if (recording) {
      AwaitFirstFrame(window);
      code = StartRecording(core, options);
    }
    if (code == 0) {
      g_loop.seconds = options.seconds;
      g_loop.core = core;
      g_loop.playing = !options.play_file.empty();
      g_loop.loop = options.loop;
      g_loop.started_ms = platform::GetTickCount();
      if (!options.v4l2_device.empty() && vcamview::CLoopbackFeed::Instance().Start(platform::ProgramFolder(), options.v4l2_device) &&
          !options.quiet)
        std::printf("vcamctl: feeding %s\n", vcamview::CLoopbackFeed::Instance().Device().c_str());
      platform::SetTimer(window, kStopCheckTimer, 100, nullptr);
      platform::MSG msg;
      while (platform::GetMessage(&msg, nullptr, 0, 0) > 0) platform::DispatchMessage(&msg);
      platform::KillTimer(window, kStopCheckTimer);
      vcamview::CLoopbackFeed::Instance().Stop();
      if (g_loop.playback_failed) {
        std::fprintf(stderr, "vcamctl: nothing can play %s: decoding failed (the reason is in the log in %s)\n",
                     options.play_file.c_str(), LogFolder().c_str());
        code = 1;
      }
      if (!options.quiet) std::printf("vcamctl: %llu frames\n", static_cast<unsigned long long>(g_loop.frames));
    }
    if (recording) {
      // Stopping finishes the file; a recorder that could not write everything says so here.
      const int stopped = core->RecordStop();
      core->RecordClose();
      if (code == 0 && !stopped) {
        std::fprintf(stderr, "vcamctl: the recording %s could not be written completely (the reason is in the log in %s)\n",
                     options.record_file.c_str(), LogFolder().c_str());
        code = 3;
      } else if (code == 0 && !options.quiet) {
        std::printf("vcamctl: recorded %s\n", options.record_file.c_str());
      }
    }
    std::fflush(stdout);
  }
  core->RemoveNotifyWindow(window);
  g_camera.reset();
  core->Release();
  platform::DestroyWindow(window);
  platform::UnregisterClass(window_class.c_str(), nullptr);
  platform::FreeLibrary(hubworks);
  return code;
}
