// The frame sink as its owners use it: created from its module, put at the end of a capture
// graph on an in-memory camera, its pictures pulled through the real image core.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Common/MyBmpData.h"
#include "engine/interfaces/IImageCore.h"
#include "filters/sinkwell/ISinkwell.h"
#include "filters/sinkwell/tests/reference.h"
#include "platform/base/module.h"
#include "platform/com/combase.h"
#include "platform/graph/basefilter.h"
#include "platform/graph/capture/v4l2device.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/devenum.h"

using namespace platform;
using namespace sinkwell;
using namespace sinkwell_test;

namespace {

// A function-local static, so the module is loaded once per process and shared by every test,
// including the registration test.
ModuleHandle SinkwellModule() {
  static ModuleHandle module = LoadLibrary(SUITE_BIN_DIR "/Sinkwell.so");
  return module;
}

// Goes through the module's own class factory, so it works without registration, while
// CoCreateInstance fails before DllRegisterServer. It returns an empty pointer if the export is
// missing or creation fails.
ComPtr<IBaseFilter> CreateFromModule() {
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(SinkwellModule(), "DllGetClassObject"));
  EXPECT_NE(get, nullptr);
  ComPtr<IClassFactory> factory;
  ComPtr<IBaseFilter> filter;
  if (get && SUCCEEDED(get(CLSID_Sinkwell, IID_IClassFactory, factory.ReceiveVoid())))
    factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReceiveVoid());
  return filter;
}

// The lambda runs on the first call only; the core stays null if the CreateInstance export is not
// found.
IImageCore* ImageCore() {
  static IImageCore* core = [] {
    ModuleHandle m = LoadLibrary(SUITE_BIN_DIR "/Pictoria.so");
    auto create = reinterpret_cast<PFN_CreateImageCore>(GetProcAddress(m, "CreateInstance"));
    return create ? create() : nullptr;
  }();
  return core;
}

// Polls every 5 ms and returns false once the deadline has passed; the default deadline is 3000
// ms.
bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every frame of the in-memory camera is the same noise, so any frame pulled can be checked.
size_t FillNoise(uint8_t* dst, size_t size, const MemoryFormat& f, uint64_t) {
  // For YUV420 the size is the luma plane plus two chroma planes of ceil(w/2) × ceil(h/2). For 854
  // × 480 that is 409,920 + 2 × 427 × 240 = 614,880 bytes. Other formats take 2 bytes a pixel. The
  // seed is the pixel format and the frame index is ignored, so every frame of one format is
  // identical.
  size_t bytes = f.pixelformat == V4L2_PIX_FMT_YUV420 ? f.width * f.height + 2 * ((f.width + 1) / 2) * ((f.height + 1) / 2)
                                                      : static_cast<size_t>(f.width) * f.height * 2;
  bytes = std::min(bytes, size);
  std::vector<uint8_t> noise = Noise(bytes, f.pixelformat);
  std::memcpy(dst, noise.data(), bytes);
  return bytes;
}

class SinkwellFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each process gets its own registry directory under the test temp directory, and the
    // environment variable is overwritten before any device or filter is created.
    registry = std::filesystem::path(::testing::TempDir()) / ("sinkwell-registry-" + std::to_string(getpid()));
    setenv("SUITE_REGISTRY_DIR", registry.c_str(), 1);
    ASSERT_NE(ImageCore(), nullptr);
    filter = CreateFromModule();
    ASSERT_TRUE(filter);
    // The ISinkwell interface of the same filter object is used for all size, frame and format
    // settings.
    ASSERT_EQ(filter->QueryInterface(IID_ISinkwell, sink.ReceiveVoid()), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.ReceiveVoid()),
              S_OK);
    builder->SetFiltergraph(graph.Get());
    // control can stay null if the graph lacks IMediaControl, which is why TearDown checks it
    // before Stop.
    graph.As(IID_IMediaControl, &control);
  }
  void TearDown() override {
    // The graph is stopped before any reference is dropped. Each device this test registered is
    // then unregistered by passing an empty name and a null factory, and the registry directory is
    // deleted last.
    if (control) control->Stop();
    control.Reset();
    builder.Reset();
    graph.Reset();
    sink.Reset();
    filter.Reset();
    for (const auto& path : devices) RegisterVideoDevice(path, "", nullptr);
    std::filesystem::remove_all(registry);
  }

  // A graph: an in-memory camera with one format, rendered into the sink.
  HRESULT Connect(uint32_t pixelformat, uint32_t width, uint32_t height) {
    // The path carries the count of devices registered so far, so a second Connect in one test
    // gets a device of its own.
    std::string path = "test:sinkwell" + std::to_string(devices.size());
    devices.push_back(path);
    // The lambda captures the format by value; the device is built only when the factory runs.
    RegisterVideoDevice(path, "Sinkwell Test Camera", [=] {
      return CreateMemoryV4l2Device("Sinkwell Test Camera", {{pixelformat, width, height, 30}}, &FillNoise);
    });
    BindCamera(path);
    // camera stays null when no enumerated device has this path.
    if (!camera) return E_FAIL;
    graph->AddFilter(camera.Get(), "Capture");
    graph->AddFilter(filter.Get(), "Sinkwell");
    // RenderStream may insert intermediate filters between the camera and the sink, unlike
    // ConnectDirect.
    return builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.Get(), nullptr, filter.Get());
  }

  // The capture filter of the device at `path`, found as the camera library finds it.
  void BindCamera(const std::string& path) {
    ComPtr<ICreateDevEnum> devenum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, devenum.ReceiveVoid());
    ComPtr<IEnumMoniker> e;
    // Returns quietly, leaving camera null, if the device enumerator or the video input category
    // is unavailable.
    if (!devenum || devenum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.Receive(), 0) != S_OK) return;
    IMoniker* m = nullptr;
    while (e->Next(1, &m, nullptr) == S_OK) {
      ComPtr<IPropertyBag> bag;
      m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid());
      VARIANT v;
      VariantInit(&v);
      // Only a moniker whose DevicePath equals path is bound. The VARIANT is cleared and the
      // moniker released on every iteration, matched or not.
      if (bag && bag->Read("DevicePath", &v, nullptr) == S_OK && path == v.bstrVal)
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, camera.ReceiveVoid());
      VariantClear(&v);
      m->Release();
    }
  }

  // Attach adopts the reference FindFilterPin returns.
  ComPtr<IPin> InputPin() { return ComPtr<IPin>::Attach(FindFilterPin(filter.Get(), PINDIR_INPUT, true, true)); }

  std::filesystem::path registry;
  // The paths registered through this fixture, so that TearDown can unregister each one.
  std::vector<std::string> devices;
  ComPtr<IBaseFilter> filter, camera;
  ComPtr<ISinkwell> sink;
  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IMediaControl> control;
};

// Before any connection, GetVideoSize returns S_FALSE and leaves w untouched (−7 stays). GetFrame
// returns S_FALSE without writing, and a null core or null record gives E_POINTER.
TEST_F(SinkwellFilter, BeforeAnyFrameThereIsNoSizeAndNoPicture) {
  int w = -7, h = -7;
  EXPECT_EQ(sink->GetVideoSize(&w, &h), S_FALSE);
  EXPECT_EQ(w, -7);
  CMyBmpData dst;
  // The negative height makes a top-down 4 × 4 record.
  dst.Alloc(4, -4);
  std::memset(dst.Bits(), 0x5A, dst.ImageSize());
  EXPECT_EQ(sink->GetFrame(ImageCore(), &dst, 0), S_FALSE);
  EXPECT_EQ(dst.Bits()[0], 0x5A);
  EXPECT_EQ(sink->GetFrame(nullptr, &dst, 0), E_POINTER);
  EXPECT_EQ(sink->GetFrame(ImageCore(), nullptr, 0), E_POINTER);
  // Connected but nothing arrived yet: the record exists, the picture does not.
  ASSERT_EQ(sink->SetAcceptedFormats(kAcceptAll), S_OK);
  ASSERT_EQ(Connect(V4L2_PIX_FMT_YUYV, 64, 48), S_OK);
  EXPECT_EQ(sink->GetVideoSize(&w, &h), S_OK);
  // The graph was never run, so no frame exists even though the size is already known.
  EXPECT_EQ(sink->GetFrame(ImageCore(), &dst, 0), S_FALSE);
  EXPECT_EQ(dst.Bits()[0], 0x5A);
  // The input pin keeps its registered name.
  PIN_INFO info{};
  // QueryPinInfo returns a reference to the owning filter, which is released below.
  InputPin()->QueryPinInfo(&info);
  EXPECT_STREQ(info.achName, kSinkwellPinName);
  if (info.pFilter) info.pFilter->Release();
}

// With 3, only RGB24, YUY2 and YUYV connect. With 31, UYVY, I420, IYUV and YV12 are added. MJPG
// and RGB32 are refused under both settings.
TEST_F(SinkwellFilter, AcceptedFormatsDecideWhichSubtypesConnect) {
  struct Case {
    const char* name;
    GUID subtype;
    WORD bits;
    DWORD fourcc;
    bool player, camera;  // accepted with 3, with 31
  } cases[] = {
      {"RGB24", MEDIASUBTYPE_RGB24, 24, BI_RGB, true, true},
      {"YUY2", MEDIASUBTYPE_YUY2, 16, MakeFourcc('Y', 'U', 'Y', '2'), true, true},
      {"YUYV", MEDIASUBTYPE_YUYV, 16, MakeFourcc('Y', 'U', 'Y', 'V'), true, true},
      {"UYVY", MEDIASUBTYPE_UYVY, 16, MakeFourcc('U', 'Y', 'V', 'Y'), false, true},
      {"I420", MEDIASUBTYPE_I420, 12, MakeFourcc('I', '4', '2', '0'), false, true},
      {"IYUV", MEDIASUBTYPE_IYUV, 12, MakeFourcc('I', 'Y', 'U', 'V'), false, true},
      {"YV12", MEDIASUBTYPE_YV12, 12, MakeFourcc('Y', 'V', '1', '2'), false, true},
      {"MJPG", MEDIASUBTYPE_MJPG, 24, MakeFourcc('M', 'J', 'P', 'G'), false, false},
      {"RGB32", MEDIASUBTYPE_RGB32, 32, BI_RGB, false, false},
  };
  ComPtr<IPin> pin = InputPin();
  // Both settings are applied to the same pin, so a change in accepted formats must take effect on
  // QueryAccept without reconnecting.
  for (int bits : {kAcceptPlayer, kAcceptAll}) {
    sink->SetAcceptedFormats(bits);
    for (const Case& c : cases) {
      CMediaType mt = MakeVideoInfoType(c.subtype, 320, 240, c.bits, c.fourcc, 333333);
      const bool want = bits == kAcceptPlayer ? c.player : c.camera;
      EXPECT_EQ(pin->QueryAccept(&mt) == S_OK, want) << c.name << " with " << bits;
    }
  }
  CMediaType audio = MakePcmType(44100, 2, 16);
  EXPECT_NE(pin->QueryAccept(&audio), S_OK);
}

// The camera offers only YUV420. Without the camera setting the direct connection fails; after
// kAcceptAll it succeeds.
TEST_F(SinkwellFilter, APlanarOnlyCameraConnectsOnlyWithTheCameraSetting) {
  // Directly, without a converter the graph could put between them.
  devices.push_back("test:planar");
  RegisterVideoDevice("test:planar", "Planar Camera", [] {
    return CreateMemoryV4l2Device("Planar Camera", {{V4L2_PIX_FMT_YUV420, 64, 48, 30}}, &FillNoise);
  });
  BindCamera("test:planar");
  ASSERT_TRUE(camera);
  graph->AddFilter(camera.Get(), "Capture");
  graph->AddFilter(filter.Get(), "Sinkwell");
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(camera.Get(), PINDIR_OUTPUT, false, true));
  ASSERT_TRUE(out);
  EXPECT_NE(graph->ConnectDirect(out.Get(), InputPin().Get(), nullptr), S_OK);
  sink->SetAcceptedFormats(kAcceptAll);
  EXPECT_EQ(graph->ConnectDirect(out.Get(), InputPin().Get(), nullptr), S_OK);
}

struct StreamCase {
  const char* name;
  uint32_t pixelformat;
  int kind;
  int width, height;
  // The height GetVideoSize should report: negative for the packed formats (top-down), positive
  // for I420.
  int reported_height;
};

class SinkwellStreams : public SinkwellFilter, public ::testing::WithParamInterface<StreamCase> {};

// Run, wait for the first converted frame, then stop. dst is zeroed before pulling again, so the
// second GetFrame must rewrite the picture itself to pass the compare.
TEST_P(SinkwellStreams, TheNewestFrameIsPulledConvertedExactlyAndStaysAfterStop) {
  const StreamCase& c = GetParam();
  sink->SetAcceptedFormats(kAcceptAll);
  ASSERT_EQ(Connect(c.pixelformat, c.width, c.height), S_OK);
  int w = 0, h = 0;
  ASSERT_EQ(sink->GetVideoSize(&w, &h), S_OK);
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.reported_height);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  CMyBmpData dst;
  // The top-down record puts picture row y at y × Stride, which matches the top-row-first order of
  // Expected.
  dst.Alloc(c.width, -c.height);
  ASSERT_TRUE(WaitFor([&] { return sink->GetFrame(ImageCore(), &dst, 0) == S_OK; }));
  control->Stop();
  std::memset(dst.Bits(), 0, dst.ImageSize());
  // The graph has stopped: the last picture is still there.
  ASSERT_EQ(sink->GetFrame(ImageCore(), &dst, 0), S_OK);

  // Rebuilds the bytes the camera sent: FillNoise ignores the frame index, so any frame pulled
  // equals this one. The width × height × 3 buffer is larger than both 2 bytes and 1.5 bytes a
  // pixel, and the resize trims it to the bytes actually filled.
  MemoryFormat format{c.pixelformat, static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height), 30};
  std::vector<uint8_t> frame(static_cast<size_t>(c.width) * c.height * 3);
  frame.resize(FillNoise(frame.data(), frame.size(), format, 0));
  const std::vector<uint8_t> want = Expected(c.kind, c.width, c.height, c.width, c.height, frame);
  int bad_rows = 0;
  for (int y = 0; y < c.height; ++y)
    if (std::memcmp(dst.Bits() + static_cast<size_t>(y) * dst.Stride(), &want[static_cast<size_t>(y) * c.width * 3],
                    static_cast<size_t>(c.width) * 3) != 0)
      ++bad_rows;
  EXPECT_EQ(bad_rows, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, SinkwellStreams,
                         ::testing::Values(StreamCase{"yuyv_854", V4L2_PIX_FMT_YUYV, kKindYuy2, 854, 480, -480},
                                           StreamCase{"uyvy_640", V4L2_PIX_FMT_UYVY, kKindUyvy, 640, 480, -480},
                                           StreamCase{"i420_854", V4L2_PIX_FMT_YUV420, kKindI420, 854, 480, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

// ReceiveConnection on a pin that is already connected, with a smaller YUY2 type, is accepted. The
// reported size and the connection's media type both follow it. A compressed type is refused, and
// the 320-pixel format stays.
TEST_F(SinkwellFilter, AConnectedPinTakesAFormatChangeItCanRender) {
  sink->SetAcceptedFormats(kAcceptAll);
  ASSERT_EQ(Connect(V4L2_PIX_FMT_YUYV, 640, 480), S_OK);
  ComPtr<IPin> in = InputPin();
  ComPtr<IPin> upstream;
  ASSERT_EQ(in->ConnectedTo(upstream.Receive()), S_OK);
  CMediaType smaller = MakeVideoInfoType(MEDIASUBTYPE_YUY2, 320, 240, 16, MakeFourcc('Y', 'U', 'Y', '2'), 333333);
  EXPECT_EQ(in->ReceiveConnection(upstream.Get(), &smaller), S_OK);
  int w = 0, h = 0;
  ASSERT_EQ(sink->GetVideoSize(&w, &h), S_OK);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, -240);
  AM_MEDIA_TYPE now{};
  ASSERT_EQ(in->ConnectionMediaType(&now), S_OK);
  EXPECT_EQ(VideoBitmapHeader(now)->biWidth, 320);
  // Releases the format block ConnectionMediaType allocated into now.
  FreeMediaType(now);

  CMediaType compressed = MakeVideoInfoType(MEDIASUBTYPE_MJPG, 320, 240, 24, MakeFourcc('M', 'J', 'P', 'G'), 333333);
  EXPECT_EQ(in->ReceiveConnection(upstream.Get(), &compressed), VFW_E_TYPE_NOT_ACCEPTED);
  ASSERT_EQ(sink->GetVideoSize(&w, &h), S_OK);
  EXPECT_EQ(w, 320) << "a refused change must leave the format alone";
}

// The class cannot be created before DllRegisterServer, can be created and exposes ISinkwell after
// it, and cannot be created again after DllUnregisterServer.
TEST_F(SinkwellFilter, RegistrationMakesTheClassCreatableAndUnregistrationRemovesIt) {
  using RegisterFn = HRESULT (*)();
  auto reg = reinterpret_cast<RegisterFn>(GetProcAddress(SinkwellModule(), "DllRegisterServer"));
  auto unreg = reinterpret_cast<RegisterFn>(GetProcAddress(SinkwellModule(), "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ComPtr<IBaseFilter> made;
  EXPECT_NE(CoCreateInstance(CLSID_Sinkwell, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, made.ReceiveVoid()),
            S_OK);
  ASSERT_EQ(reg(), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_Sinkwell, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, made.ReceiveVoid()),
            S_OK);
  ComPtr<ISinkwell> control_of_made;
  EXPECT_EQ(made->QueryInterface(IID_ISinkwell, control_of_made.ReceiveVoid()), S_OK);
  // Never picked by automatic graph building.
  ComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             mapper.ReceiveVoid()),
            S_OK);
  ComPtr<IEnumMoniker> found;
  GUID types[] = {MEDIATYPE_Video, GUID_NULL};
  // Asks for filters with merit above MERIT_DO_NOT_USE that take a video input of any subtype
  // (GUID_NULL). Each match's display name must not contain the text searched for.
  if (mapper->EnumMatchingFilters(found.Receive(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                  FALSE, FALSE, 0, nullptr, nullptr, nullptr) == S_OK && found) {
    IMoniker* m = nullptr;
    while (found->Next(1, &m, nullptr) == S_OK) {
      char* name = nullptr;
      m->GetDisplayName(nullptr, nullptr, &name);
      EXPECT_EQ(std::string(name ? name : "").find("DDBC4A39"), std::string::npos);
      CoTaskMemFree(name);
      m->Release();
    }
  }
  // Every reference to the created filter is dropped before unregistering.
  control_of_made.Reset();
  made.Reset();
  ASSERT_EQ(unreg(), S_OK);
  EXPECT_NE(CoCreateInstance(CLSID_Sinkwell, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, made.ReceiveVoid()),
            S_OK);
}

}  // namespace
