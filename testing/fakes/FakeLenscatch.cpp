// Test-only camera library. Besides the camera object it exports FakeLenscatch_Plug, which a
// test calls (from a thread of its own, as the camera library's device watcher would) to report
// a camera being plugged in (1) or removed (0) to the callback the core registered.
#include <atomic>
#include <new>

#include "Common/ComponentFactory.h"
#include "engine/camcap/ISourceCamera.h"
#include "testing/fakes/FakeControl.h"

namespace {

using fake_control::Call;
using fake_control::Record;

fake_control::UnloadRecorder g_unload("Lenscatch");
std::atomic<IUsbCameraPlugCB*> g_callback{nullptr};

class FakeCamera final : public ISourceCamera {
 public:
  int GetImageData(CMyBmpData*, int) override { return OUTPUT_IMAGE_NONE; }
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
