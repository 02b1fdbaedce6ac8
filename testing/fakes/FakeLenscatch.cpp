// Test-only camera library. Besides the camera object it exports FakeLenscatch_Plug, which a
// test calls (from a thread of its own, as the camera library's device watcher would) to report
// a camera being plugged in (1) or removed (0) to the callback the core registered, and
// FakeLenscatch_SetFrame / FakeLenscatch_SetNextResult, which script the frames the camera
// delivers (a camera without a scripted frame has none: GetImageData returns -1).
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Common/ComponentFactory.h"
#include "engine/interfaces/ISourceCamera.h"
#include "testing/fakes/FakeControl.h"

namespace {

using fake_control::Call;
using fake_control::Record;

fake_control::UnloadRecorder g_unload("Lenscatch");
std::atomic<IUsbCameraPlugCB*> g_callback{nullptr};

// The scripted frame: top-down rows of width * 3 bytes, and the result of the next pull.
std::mutex g_frame_lock;
std::vector<uint8_t> g_frame;   // guarded by g_frame_lock
int g_width = 0, g_height = 0;  // guarded by g_frame_lock
int g_next_result = OUTPUT_IMAGE_WRITTEN;

// Copies the scripted frame into a top-down destination, scaled by the nearest pixel when the
// sizes differ (a plain copy at the same size); -1 without a script or for another orientation.
int DeliverFrame(CMyBmpData* dst) {
  std::lock_guard<std::mutex> guard(g_frame_lock);
  if (g_frame.empty() || !dst || !dst->Bits() || !dst->IsTopDown() || dst->Width() <= 0) return OUTPUT_IMAGE_NONE;
  const int width = dst->Width(), height = dst->AbsHeight();
  for (int row = 0; row < height; ++row) {
    uint8_t* out = dst->Bits() + static_cast<std::size_t>(row) * dst->Stride();
    const uint8_t* in = g_frame.data() + static_cast<std::size_t>(row * g_height / height) * g_width * 3;
    for (int x = 0; x < width; ++x) std::memcpy(out + x * 3, in + (x * g_width / width) * 3, 3);
  }
  const int result = g_next_result;
  g_next_result = OUTPUT_IMAGE_WRITTEN;
  return result;
}

class FakeCamera final : public ISourceCamera {
 public:
  int GetImageData(CMyBmpData* dst, int) override { return DeliverFrame(dst); }
  int Init() override { return Call("Camera.Init") ? 1 : 0; }
  void Release() override {
    Record("Camera.Release");
    g_callback.store(nullptr);
    delete this;
  }
  int Start() override { return Call("Camera.Start") ? 1 : 0; }
  int Stop() override { return Call("Camera.Stop") ? 1 : 0; }
  int Pause() override { return Call("Camera.Pause") ? 1 : 0; }
  void SetFramePeriod(int64_t) override {}
  int EnumDevices(DeviceList*, const char*, const char*, char) override { return 0; }
  int SelectDevice(const char* path) override { return Call(std::string("Camera.SelectDevice ") + (path ? path : "")); }
  int GetFormats(FormatList*) override { return 0; }
  int SetFormat(int) override { return 0; }
  int ShowPropertyPage(int, int) override { return 0; }
  void SetPlugCallback(IUsbCameraPlugCB* callback) override {
    Record("Camera.SetPlugCallback");
    g_callback.store(callback);
  }
  void GetPluggedDevice(CountedString*) override {}
  void GetUnpluggedDevice(CountedString*) override {}

 private:
  ~FakeCamera() = default;
};

}  // namespace

SUITE_EXPORT void* CreateInstance() {
  if (!Call("Lenscatch.CreateInstance")) return nullptr;
  return static_cast<ISourceCamera*>(new (std::nothrow) FakeCamera());
}

// 1 when a callback was registered and told.
SUITE_EXPORT int FakeLenscatch_Plug(int plugged) {
  IUsbCameraPlugCB* callback = g_callback.load();
  if (!callback) return 0;
  if (plugged)
    callback->OnCameraPlugged();
  else
    callback->OnCameraUnplugged();
  return 1;
}

// Scripts the frames: `pixels` holds height top-down rows of width * 3 bytes (blue, green, red);
// null clears the script.
SUITE_EXPORT void FakeLenscatch_SetFrame(const uint8_t* pixels, int width, int height) {
  std::lock_guard<std::mutex> guard(g_frame_lock);
  g_frame.clear();
  g_width = g_height = 0;
  g_next_result = OUTPUT_IMAGE_WRITTEN;
  if (!pixels || width <= 0 || height <= 0) return;
  g_frame.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  g_width = width;
  g_height = height;
}

// The result of the next pull that delivers a frame (1 = "new picture"); later pulls return 0.
SUITE_EXPORT void FakeLenscatch_SetNextResult(int result) {
  std::lock_guard<std::mutex> guard(g_frame_lock);
  g_next_result = result;
}
