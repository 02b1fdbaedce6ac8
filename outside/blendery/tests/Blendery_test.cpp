// The mixer library, loaded by file name as the core engine loads it, against a private sound
// server with a null output ("blendery_out") and a null input standing in for the microphone
// ("blendery_mic"). Everything the mixer changes is checked through the server with a second,
// independent client connection.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/interfaces/IMixer.h"
#include "platform/base/module.h"
#include "platform/base/paths.h"
#include "platform/base/process.h"
#include "platform/base/thread.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace {

constexpr char kSink[] = "blendery_out";
constexpr char kMonitor[] = "blendery_out.monitor";
constexpr char kMic[] = "blendery_mic";

// A blocking client of the sound server for the test's own checks and changes.
class ServerProbe {
 public:
  explicit ServerProbe(const std::string& server) {
    m_loop = pa_mainloop_new();
    m_context = pa_context_new(pa_mainloop_get_api(m_loop), "blendery-test-probe");
    pa_context_connect(m_context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    for (;;) {
      pa_context_state_t state = pa_context_get_state(m_context);
      if (state == PA_CONTEXT_READY) {
        m_ready = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      pa_mainloop_iterate(m_loop, 1, nullptr);
    }
  }
  ~ServerProbe() {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    pa_mainloop_free(m_loop);
  }
  ServerProbe(const ServerProbe&) = delete;
  ServerProbe& operator=(const ServerProbe&) = delete;

  bool ready() const { return m_ready; }

  struct Device {
    bool found = false;
    pa_volume_t volume = 0;  // average over the channels
    bool muted = false;
  };

  Device Sink(const char* name) {
    Device d;
    Run(pa_context_get_sink_info_by_name(m_context, name, &OnSink, &d));
    return d;
  }
  Device Source(const char* name) {
    Device d;
    Run(pa_context_get_source_info_by_name(m_context, name, &OnSource, &d));
    return d;
  }
  std::string DefaultSource() {
    std::string name;
    Run(pa_context_get_server_info(m_context, &OnServer, &name));
    return name;
  }
  // Arguments of every loaded module with this name.
  std::vector<std::string> ModuleArguments(const std::string& module) {
    std::pair<std::string, std::vector<std::string>> q{module, {}};
    Run(pa_context_get_module_info_list(m_context, &OnModule, &q));
    return q.second;
  }

  void SetSourceVolume(const char* name, pa_volume_t volume) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, 2, volume);
    Run(pa_context_set_source_volume_by_name(m_context, name, &cv, nullptr, nullptr));
  }
  void SetSinkVolume(const char* name, pa_volume_t volume) {
    pa_cvolume cv;
    pa_cvolume_set(&cv, 2, volume);
    Run(pa_context_set_sink_volume_by_name(m_context, name, &cv, nullptr, nullptr));
  }
  void SetSinkMute(const char* name, bool muted) {
    Run(pa_context_set_sink_mute_by_name(m_context, name, muted, nullptr, nullptr));
  }
  void SetSourceMute(const char* name, bool muted) {
    Run(pa_context_set_source_mute_by_name(m_context, name, muted, nullptr, nullptr));
  }
  void SetDefaultSource(const char* name) {
    Run(pa_context_set_default_source(m_context, name, nullptr, nullptr));
  }

 private:
  void Run(pa_operation* op) {
    if (!op) return;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_mainloop_iterate(m_loop, 1, nullptr);
    pa_operation_unref(op);
  }
  static void OnSink(pa_context*, const pa_sink_info* i, int eol, void* data) {
    if (eol || !i) return;
    *static_cast<Device*>(data) = {true, pa_cvolume_avg(&i->volume), i->mute != 0};
  }
  static void OnSource(pa_context*, const pa_source_info* i, int eol, void* data) {
    if (eol || !i) return;
    *static_cast<Device*>(data) = {true, pa_cvolume_avg(&i->volume), i->mute != 0};
  }
  static void OnServer(pa_context*, const pa_server_info* i, void* data) {
    if (i && i->default_source_name) *static_cast<std::string*>(data) = i->default_source_name;
  }
  static void OnModule(pa_context*, const pa_module_info* i, int eol, void* data) {
    auto* q = static_cast<std::pair<std::string, std::vector<std::string>>*>(data);
    if (eol || !i || q->first != i->name) return;
    q->second.push_back(i->argument ? i->argument : "");
  }

  pa_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
  bool m_ready = false;
};

pa_volume_t Percent(double percent) { return static_cast<pa_volume_t>(std::lround(percent / 100.0 * PA_VOLUME_NORM)); }

// Creates the mixer through the library's CreateInstance export, as the core engine does.
IMixer* CreateMixer(platform::ModuleHandle module) {
  using Factory = IMixer* (*)();
  auto factory = reinterpret_cast<Factory>(platform::GetProcAddress(module, "CreateInstance"));
  return factory ? factory() : nullptr;
}

struct MixerDeleter {
  void operator()(IMixer* mixer) const { mixer->Release(); }
};
using MixerPtr = std::unique_ptr<IMixer, MixerDeleter>;

class BlenderyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Blendery.so");
    ASSERT_NE(s_module, nullptr) << "Blendery.so not built";

    // A private server, so the tests neither depend on nor disturb any other one.
    s_dir = (std::filesystem::temp_directory_path() /
             ("blendery-test-" + std::to_string(platform::GetCurrentProcessId()))).string();
    std::filesystem::remove_all(s_dir);
    ASSERT_TRUE(std::filesystem::create_directories(s_dir));
    SaveEnvironment();
    setenv("HOME", s_dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", s_dir.c_str(), 1);
    s_server = "unix:" + s_dir + "/native";
    s_pid = platform::StartProcess(
        "pulseaudio", {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
                       "--log-target=file:" + s_dir + "/pulse.log",
                       "--load=module-native-protocol-unix socket=" + s_dir + "/native auth-anonymous=1",
                       std::string("--load=module-null-sink sink_name=") + kSink,
                       std::string("--load=module-null-source source_name=") + kMic});
    if (s_pid < 0) return;  // no sound server program: the tests skip
    setenv("PULSE_SERVER", s_server.c_str(), 1);
    for (int i = 0; i < 100; ++i) {
      if (ServerProbe(s_server).ready()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  static void TearDownTestSuite() {
    if (s_pid > 0) {
      platform::TerminateProcess(s_pid);
      // Let it go before its folder does, so it cannot leave files behind.
      for (int i = 0; i < 200 && platform::CanTerminateProcess(s_pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s_pid = -1;
    RestoreEnvironment();
    std::error_code ignored;
    if (!s_dir.empty()) std::filesystem::remove_all(s_dir, ignored);
  }

  // The server and the clients of this process keep their files under HOME and
  // XDG_RUNTIME_DIR; the suite points them into its folder and restores them afterwards.
  static void SaveEnvironment() {
    for (auto& [name, value] : s_savedEnvironment) {
      const char* current = std::getenv(name.c_str());
      value = current ? std::optional<std::string>(current) : std::nullopt;
    }
  }
  static void RestoreEnvironment() {
    for (const auto& [name, value] : s_savedEnvironment) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

  void SetUp() override {
    if (s_pid < 0) GTEST_SKIP() << "pulseaudio is not installed";
    setenv("PULSE_SERVER", s_server.c_str(), 1);
    probe = std::make_unique<ServerProbe>(s_server);
    ASSERT_TRUE(probe->ready()) << "the private sound server did not start";
    // Known state: microphone is the default input, everything at normal volume and unmuted.
    probe->SetDefaultSource(kMic);
    probe->SetSinkVolume(kSink, PA_VOLUME_NORM);
    probe->SetSourceVolume(kMic, PA_VOLUME_NORM);
    probe->SetSourceVolume(kMonitor, PA_VOLUME_NORM);
    probe->SetSinkMute(kSink, false);
    probe->SetSourceMute(kMic, false);
    mixer.reset(CreateMixer(s_module));
    ASSERT_NE(mixer, nullptr);
    ASSERT_EQ(mixer->Init(), 1);
  }

  void TearDown() override {
    mixer.reset();
    probe.reset();
  }

  static platform::ModuleHandle s_module;
  static std::string s_dir;
  static std::string s_server;
  static int s_pid;
  static std::vector<std::pair<std::string, std::optional<std::string>>> s_savedEnvironment;
  std::unique_ptr<ServerProbe> probe;
  MixerPtr mixer;
};

platform::ModuleHandle BlenderyTest::s_module = nullptr;
std::string BlenderyTest::s_dir;
std::string BlenderyTest::s_server;
int BlenderyTest::s_pid = -1;
std::vector<std::pair<std::string, std::optional<std::string>>> BlenderyTest::s_savedEnvironment = {
    {"HOME", std::nullopt}, {"XDG_RUNTIME_DIR", std::nullopt}, {"PULSE_SERVER", std::nullopt}};

// The level is the default input's volume; what the mixer sets is what the server holds, and
// what another client sets is what the mixer reads.
TEST_F(BlenderyTest, LevelRoundTripsThroughTheServer) {
  struct Case {
    float set;
    float expected;
  };
  for (const Case& c : {Case{0.25f, 0.25f}, Case{1.0f, 1.0f}, Case{0.0f, 0.0f}, Case{1.7f, 1.0f}, Case{-0.3f, 0.0f}}) {
    ASSERT_EQ(mixer->SetLevel(c.set), 1) << c.set;
    EXPECT_EQ(probe->Source(kMic).volume, Percent(c.expected * 100)) << c.set;
    float level = -1;
    ASSERT_EQ(mixer->GetLevel(&level), 1);
    EXPECT_NEAR(level, c.expected, 1e-4) << c.set;
  }
  EXPECT_EQ(mixer->SetLevel(std::nanf("")), 0);

  probe->SetSourceVolume(kMic, Percent(60));
  float level = -1;
  ASSERT_EQ(mixer->GetLevel(&level), 1);
  EXPECT_NEAR(level, 0.6f, 1e-4);
  EXPECT_EQ(mixer->GetLevel(nullptr), 0);
}

// In mode 1 the default input is the output's monitor, so the level is the monitor's volume.
TEST_F(BlenderyTest, LevelFollowsTheOutputsMonitorInPlaybackMode) {
  ASSERT_EQ(mixer->SetMode(1), 1);
  ASSERT_EQ(probe->DefaultSource(), kMonitor);
  probe->SetSourceVolume(kMonitor, Percent(35));
  float level = -1;
  ASSERT_EQ(mixer->GetLevel(&level), 1);
  EXPECT_NEAR(level, 0.35f, 1e-4);

  ASSERT_EQ(mixer->SetLevel(0.8f), 1);
  EXPECT_EQ(probe->Source(kMonitor).volume, Percent(80));
  EXPECT_EQ(probe->Source(kMic).volume, PA_VOLUME_NORM);  // the microphone is not touched
}

TEST_F(BlenderyTest, SpeakerVolumeAndMuteRoundTrip) {
  ASSERT_EQ(mixer->SetSpeaker(40), 1);
  EXPECT_EQ(probe->Sink(kSink).volume, Percent(40));
  EXPECT_EQ(mixer->GetSpeakerVolume(), 40);

  ASSERT_EQ(mixer->SetSpeaker(-1), 1);
  EXPECT_TRUE(probe->Sink(kSink).muted);
  EXPECT_EQ(mixer->GetSpeakerMuted(), 1);
  EXPECT_EQ(probe->Sink(kSink).volume, Percent(40));  // muting keeps the volume

  ASSERT_EQ(mixer->SetSpeaker(-2), 1);
  EXPECT_FALSE(probe->Sink(kSink).muted);
  EXPECT_EQ(mixer->GetSpeakerMuted(), 0);

  probe->SetSinkVolume(kSink, Percent(73));
  probe->SetSinkMute(kSink, true);
  EXPECT_EQ(mixer->GetSpeakerVolume(), 73);
  EXPECT_EQ(mixer->GetSpeakerMuted(), 1);

  for (int refused : {0, 101, -3, 1000}) {
    EXPECT_EQ(mixer->SetSpeaker(refused), 0) << refused;
    EXPECT_EQ(probe->Sink(kSink).volume, Percent(73)) << refused;
    EXPECT_TRUE(probe->Sink(kSink).muted) << refused;
  }
}

TEST_F(BlenderyTest, MicrophoneMuteRoundTripsAlsoWhenTheMonitorIsTheDefaultInput) {
  ASSERT_EQ(mixer->SetMicMuted(1), 1);
  EXPECT_TRUE(probe->Source(kMic).muted);
  EXPECT_EQ(mixer->GetMicMuted(), 1);
  ASSERT_EQ(mixer->SetMicMuted(0), 1);
  EXPECT_FALSE(probe->Source(kMic).muted);
  EXPECT_EQ(mixer->GetMicMuted(), 0);

  // With the monitor as default input, "microphone" still means the real input.
  probe->SetDefaultSource(kMonitor);
  ASSERT_EQ(mixer->SetMicMuted(1), 1);
  EXPECT_TRUE(probe->Source(kMic).muted);
  EXPECT_FALSE(probe->Source(kMonitor).muted);
  EXPECT_EQ(mixer->GetMicMuted(), 1);
}

TEST_F(BlenderyTest, ModesChooseTheDefaultInputAndOwnTheMicrophoneLoop) {
  EXPECT_EQ(mixer->GetMode(), -1);  // none selected yet: the program then selects mode 1

  ASSERT_EQ(mixer->SetMode(1), 1);
  EXPECT_EQ(mixer->GetMode(), 1);
  EXPECT_EQ(probe->DefaultSource(), kMonitor);
  EXPECT_TRUE(probe->ModuleArguments("module-loopback").empty());

  ASSERT_EQ(mixer->SetMode(0), 1);
  EXPECT_EQ(probe->DefaultSource(), kMic);

  ASSERT_EQ(mixer->SetMode(2), 1);
  EXPECT_EQ(probe->DefaultSource(), kMonitor);
  std::vector<std::string> loops = probe->ModuleArguments("module-loopback");
  ASSERT_EQ(loops.size(), 1u);
  EXPECT_NE(loops[0].find(kMic), std::string::npos) << loops[0];
  EXPECT_NE(loops[0].find(std::string("sink=\"") + kSink + "\""), std::string::npos) << loops[0];

  // Selecting mode 2 again does not stack a second loop.
  ASSERT_EQ(mixer->SetMode(2), 1);
  EXPECT_EQ(probe->ModuleArguments("module-loopback").size(), 1u);

  for (int invalid : {-1, 3, 42}) {
    EXPECT_EQ(mixer->SetMode(invalid), 0) << invalid;
    EXPECT_EQ(mixer->GetMode(), 2) << invalid;
  }

  ASSERT_EQ(mixer->SetMode(1), 1);
  EXPECT_TRUE(probe->ModuleArguments("module-loopback").empty());

  ASSERT_EQ(mixer->SetMode(2), 1);
  mixer.reset();  // releasing the mixer removes its loop but keeps the default input
  EXPECT_TRUE(probe->ModuleArguments("module-loopback").empty());
  EXPECT_EQ(probe->DefaultSource(), kMonitor);
}

// A message-only window of the test thread that collects what is posted to it.
class NotifyWindow {
 public:
  NotifyWindow() {
    static const platform::ATOM atom = [] {
      platform::WNDCLASS wc;
      wc.lpfnWndProc = &platform::DefWindowProc;
      wc.lpszClassName = "BlenderyTestNotify";
      return platform::RegisterClass(&wc);
    }();
    EXPECT_NE(atom, 0);
    m_hwnd = platform::CreateWindowEx(0, "BlenderyTestNotify", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
  }
  ~NotifyWindow() {
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }
  platform::HWND hwnd() const { return m_hwnd; }

  // Counts the level-changed messages that arrive within `wait`.
  int CountLevelMessages(std::chrono::milliseconds wait) {
    int count = 0;
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      platform::MSG msg;
      while (platform::PeekMessage(&msg, m_hwnd, kMixerMsgLevelChanged, kMixerMsgLevelChanged, platform::PM_REMOVE)) {
        EXPECT_EQ(msg.wParam, 0u);
        EXPECT_EQ(msg.lParam, 0);
        ++count;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count;
  }

 private:
  platform::HWND m_hwnd = nullptr;
};

TEST_F(BlenderyTest, LevelChangesArePostedOnceToEachNotifyWindow) {
  NotifyWindow first, second;
  ASSERT_NE(first.hwnd(), nullptr);
  mixer->AddNotifyWindow(first.hwnd());
  mixer->AddNotifyWindow(first.hwnd());  // listed once
  mixer->AddNotifyWindow(second.hwnd());

  probe->SetSourceVolume(kMic, Percent(50));  // changed by another program
  EXPECT_EQ(first.CountLevelMessages(std::chrono::milliseconds(1500)), 1);
  EXPECT_EQ(second.CountLevelMessages(std::chrono::milliseconds(100)), 1);

  // Muting or setting the same volume again is not a level change.
  probe->SetSourceMute(kMic, true);
  probe->SetSourceVolume(kMic, Percent(50));
  EXPECT_EQ(first.CountLevelMessages(std::chrono::milliseconds(800)), 0);

  // A new default input with another volume changes the level too.
  probe->SetSourceVolume(kMonitor, Percent(20));
  probe->SetDefaultSource(kMonitor);
  EXPECT_GE(first.CountLevelMessages(std::chrono::milliseconds(1500)), 1);
  EXPECT_GE(second.CountLevelMessages(std::chrono::milliseconds(100)), 1);

  mixer->RemoveNotifyWindow(first.hwnd());
  ASSERT_EQ(mixer->SetLevel(0.9f), 1);
  EXPECT_EQ(second.CountLevelMessages(std::chrono::milliseconds(1500)), 1);
  EXPECT_EQ(first.CountLevelMessages(std::chrono::milliseconds(200)), 0);
}

// Without a sound server the engine must still start: Init succeeds and the mixer is silent.
TEST(BlenderyWithoutServer, InitSucceedsWithASilentLevel) {
  platform::ModuleHandle module = platform::LoadLibrary(std::string(SUITE_BIN_DIR) + "/Blendery.so");
  ASSERT_NE(module, nullptr);
  const char* previous = std::getenv("PULSE_SERVER");
  std::string saved = previous ? previous : "";
  std::string dead = (std::filesystem::temp_directory_path() /
                      ("blendery-dead-" + std::to_string(platform::GetCurrentProcessId()))).string();
  setenv("PULSE_SERVER", ("unix:" + dead + "/no-such-socket").c_str(), 1);

  auto started = std::chrono::steady_clock::now();
  MixerPtr mixer(CreateMixer(module));
  ASSERT_NE(mixer, nullptr);
  EXPECT_EQ(mixer->Init(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

  float level = 0.5f;
  EXPECT_EQ(mixer->GetLevel(&level), 0);
  EXPECT_EQ(level, 0.0f);
  EXPECT_EQ(mixer->GetMode(), -1);
  EXPECT_EQ(mixer->SetMode(1), 0);
  EXPECT_EQ(mixer->SetLevel(0.5f), 0);
  EXPECT_EQ(mixer->GetSpeakerVolume(), -1);
  EXPECT_EQ(mixer->GetSpeakerMuted(), -1);
  EXPECT_EQ(mixer->GetMicMuted(), -1);
  EXPECT_EQ(mixer->SetSpeaker(50), 0);
  EXPECT_EQ(mixer->SetMicMuted(1), 0);
  mixer->AddNotifyWindow(nullptr);  // harmless without a server
  mixer.reset();

  if (previous) setenv("PULSE_SERVER", saved.c_str(), 1);
  else unsetenv("PULSE_SERVER");
}

}  // namespace
