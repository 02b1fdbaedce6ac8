// The capture filter on an in-memory V4L2 device (YUYV 640x480 and MJPG 1280x720, frames that
// show their own number), found through the device enumerator and connected with the capture
// graph builder, as the camera library does it.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/graph/capture/v4l2device.h"
#include "platform/graph/devenum.h"
#include "platform/graph/filters/filters.h"
#include "platform/ui/propframe.h"
#include "platform/graph/tests/media_fixture.h"
#include "platform/graph/tests/test_filters.h"

using namespace platform;
using namespace graph_test;

namespace {

// Luma 235 / 16 blocks for the frame number in rows 16..47, grey elsewhere.
void DrawNumberYuyv(uint8_t* dst, uint32_t w, uint32_t h, uint64_t n) {
  // YUYV packs two bytes per pixel, with luma at even offsets and chroma at odd ones. For n = 5
  // (binary 101), rows 16..47 get 235 in columns 0..15 and 32..47 and get 16 in columns 16..31.
  // Columns 160 and up carry no bit, so only the low ten bits of n are drawn.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t luma = 128;
      if (y >= 16 && y < 48 && x < 160) luma = ((n >> (x / 16)) & 1) ? 235 : 16;
      // The offset is computed in size_t. The second byte of each pair is neutral chroma 128, so
      // everything outside the blocks stays grey.
      dst[(static_cast<size_t>(y) * w + x) * 2] = luma;
      dst[(static_cast<size_t>(y) * w + x) * 2 + 1] = 128;
    }
}

// Encodes one frame with libavcodec's MJPEG encoder at a fixed quantiser of 3 and copies the
// packet into dst. It returns 0 when the encoder cannot open, gives no packet, or gives a packet
// larger than size. In each of those cases nothing is copied.
size_t EncodeJpeg(uint8_t* dst, size_t size, uint32_t w, uint32_t h, uint64_t n) {
  const AVCodec* c = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(c);
  ctx->width = static_cast<int>(w);
  ctx->height = static_cast<int>(h);
  // Full-range 4:2:2 planes. That is why the bits are 255/0 here and not the 235/16 of the YUYV
  // path, and why each chroma row is w/2 bytes.
  ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
  ctx->time_base = {1, 30};
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 3;
  size_t written = 0;
  if (avcodec_open2(ctx, c, nullptr) == 0) {
    AVFrame* f = av_frame_alloc();
    f->format = ctx->pix_fmt;
    f->width = ctx->width;
    f->height = ctx->height;
    // Alignment 0 lets libavcodec choose the layout. A line may then be wider than w, so the rows
    // below are addressed through linesize.
    av_frame_get_buffer(f, 0);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t luma = 128;
        if (y >= 16 && y < 48 && x < 160) luma = ((n >> (x / 16)) & 1) ? 255 : 0;
        f->data[0][y * f->linesize[0] + x] = luma;
      }
      // Both chroma planes are set to neutral 128 row by row, so the decoded image has no colour.
      std::memset(f->data[1] + y * f->linesize[1], 128, w / 2);
      std::memset(f->data[2] + y * f->linesize[2], 128, w / 2);
    }
    // The frame number doubles as the presentation time.
    f->pts = static_cast<int64_t>(n);
    AVPacket* pkt = av_packet_alloc();
    // One frame is sent and one packet taken straight after it, with no draining. The size check
    // keeps the memcpy inside dst.
    if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0 &&
        static_cast<size_t>(pkt->size) <= size) {
      std::memcpy(dst, pkt->data, static_cast<size_t>(pkt->size));
      written = static_cast<size_t>(pkt->size);
    }
    av_packet_free(&pkt);
    av_frame_free(&f);
  }
  // Runs on every path, including a failed avcodec_open2.
  avcodec_free_context(&ctx);
  return written;
}

// Frame callback for the memory devices. It picks a drawing by the negotiated pixel format and
// returns the bytes written. MJPEG is variable length, BGR24 is w*h*3 (320x240 gives 230400), and
// any other format is drawn as YUYV at w*h*2 (640x480 gives 614400).
size_t FillTestFrame(uint8_t* dst, size_t size, const MemoryFormat& f, uint64_t n) {
  if (f.pixelformat == V4L2_PIX_FMT_MJPEG) return EncodeJpeg(dst, size, f.width, f.height, n);
  if (f.pixelformat == V4L2_PIX_FMT_BGR24) {
    for (uint32_t y = 0; y < f.height; ++y)
      for (uint32_t x = 0; x < f.width; ++x) {
        uint8_t v = 128;
        if (y >= 16 && y < 48 && x < 160) v = ((n >> (x / 16)) & 1) ? 255 : 0;
        // All three bytes of a pixel get the same value, so the blocks read the same in any
        // channel order.
        std::memset(dst + (static_cast<size_t>(y) * f.width + x) * 3, v, 3);
      }
    return static_cast<size_t>(f.width) * f.height * 3;
  }
  DrawNumberYuyv(dst, f.width, f.height, n);
  return static_cast<size_t>(f.width) * f.height * 2;
}

// The friendly name shared by the registration in SetUp and the Devices lookups in the tests.
constexpr char kTestCamera[] = "Test Camera";

// Each test gets a fresh filter graph and a capture graph builder bound to it, with the memory
// camera registered at test:camera. TearDown stops the graph and removes that path.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device is made by a lambda, not passed as an object. Its two formats are listed in the
    // order the stream-config test expects at indices 0 and 1.
    RegisterVideoDevice("test:camera", kTestCamera, [] {
      return CreateMemoryV4l2Device(kTestCamera,
                                    {{V4L2_PIX_FMT_YUYV, 640, 480, 30}, {V4L2_PIX_FMT_MJPEG, 1280, 720, 30}},
                                    &FillTestFrame);
    });
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReceiveVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                               builder.ReceiveVoid()),
              S_OK);
    // Binds the builder to this graph, which every later RenderStream and FindInterface call
    // relies on.
    ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
    // control stays null if the graph gives no IMediaControl, which is why TearDown checks it
    // before Stop.
    graph.As(IID_IMediaControl, &control);
  }
  void TearDown() override {
    if (control) control->Stop();
    // An empty name with a null factory removes the path, so the next test registers it afresh.
    RegisterVideoDevice("test:camera", "", nullptr);
  }

  // Friendly names and, for `wanted`, the bound filter.
  std::vector<std::string> Devices(const char* wanted = nullptr, IBaseFilter** filter = nullptr) {
    // Collects every friendly name in the video input category. When both wanted and filter are
    // given, a moniker whose name matches is bound into *filter.
    std::vector<std::string> names;
    ComPtr<ICreateDevEnum> devenum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     devenum.ReceiveVoid());
    ComPtr<IEnumMoniker> e;
    // Gives an empty list when the category cannot be listed. This includes S_FALSE, which an
    // empty category may return.
    if (devenum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, e.Receive(), 0) != S_OK) return names;
    IMoniker* m = nullptr;
    // Each moniker from Next carries a reference the loop owns, which is released at the end of
    // the pass.
    while (e->Next(1, &m, nullptr) == S_OK) {
      ComPtr<IPropertyBag> bag;
      m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid());
      VARIANT v;
      VariantInit(&v);
      if (bag->Read("FriendlyName", &v, nullptr) == S_OK) {
        names.push_back(v.bstrVal);
        if (wanted && filter && names.back() == wanted)
          EXPECT_EQ(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter)), S_OK);
      }
      // Frees the BSTR the bag allocated. Its text was already copied into names.
      VariantClear(&v);
      m->Release();
    }
    return names;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IMediaControl> control;
};

TEST_F(CaptureTest, TheDeviceReportsItsFormatsThroughStreamConfig) {
  ComPtr<IBaseFilter> cam;
  Devices(kTestCamera, cam.Receive());
  ASSERT_TRUE(cam);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, cam.Get(), IID_IAMStreamConfig,
                                   config.ReceiveVoid()),
            S_OK);
  int count = 0, size = 0;
  ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
  ASSERT_EQ(count, 2);
  // size is the byte size of the caps buffer, and caps below is passed as that buffer.
  EXPECT_EQ(size, 128);
  struct Want {
    GUID subtype;
    LONG w, h;
  } want[] = {{MEDIASUBTYPE_YUY2, 640, 480}, {MEDIASUBTYPE_MJPG, 1280, 720}};
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
    EXPECT_EQ(mt->formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt->subtype, want[i].subtype);
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(*mt);
    EXPECT_EQ(bih->biWidth, want[i].w);
    EXPECT_EQ(bih->biHeight, want[i].h);
    // 333333 is 1/30 s in 100-ns units: 10,000,000 / 30, rounded down, from the 30 fps given in
    // SetUp.
    EXPECT_EQ(caps.MinFrameInterval, 333333);
    EXPECT_EQ(caps.InputSize.cx, want[i].w);
    // GetStreamCaps allocated the type. DeleteMediaType frees it together with its format block.
    DeleteMediaType(mt);
  }
  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // Index 2 is one past the last capability and gives S_FALSE rather than an error.
  EXPECT_EQ(config->GetStreamCaps(2, &mt, reinterpret_cast<BYTE*>(&caps)), S_FALSE);
}

// A live source: Pause returns without cueing a frame, and GetState reports VFW_S_CANT_CUE instead
// of S_OK.
TEST_F(CaptureTest, Yuy2FramesReachTheRendererWhileRunningAndPauseCannotCue) {
  ComPtr<IBaseFilter> cam;
  Devices(kTestCamera, cam.Receive());
  ASSERT_TRUE(cam);
  ComPtr<IBaseFilter> sinkFilter;
  TestRenderer* sink = TestRenderer::Create(sinkFilter.Receive(), MEDIASUBTYPE_YUY2);
  // The renderer uses decode to read back the number FillTestFrame drew into each sample.
  sink->decode = [](const BYTE* p, LONG n, const CMediaType& mt) { return ReadFrameNumber(p, n, mt); };
  graph->AddFilter(cam.Get(), "Capture");
  graph->AddFilter(sinkFilter.Get(), "Sinkwell");
  // Connects the camera's capture pin to the sink already in the graph. MEDIATYPE_Video keeps it
  // to the video stream.
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam.Get(), nullptr, sinkFilter.Get()),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState s;
  EXPECT_EQ(control->GetState(1000, &s), VFW_S_CANT_CUE);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Waits up to 3000 ms for six frames, which is about 200 ms of capture at 30 fps.
  ASSERT_TRUE(WaitFor([&] { return sink->Frames().size() >= 6; }, 3000));
  auto frames = sink->Frames();
  // Frame numbers must rise strictly, and start times must never go back.
  for (size_t i = 1; i < frames.size(); ++i) {
    EXPECT_GT(frames[i].frame, frames[i - 1].frame) << "frames out of order";
    EXPECT_GE(frames[i].sample_start, frames[i - 1].sample_start);
  }
  control->Stop();
  // Stopped and started again: the device streams again.
  sink->Clear();
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  EXPECT_TRUE(WaitFor([&] { return sink->Frames().size() >= 2; }, 3000));
}

// SetFormat picks MJPEG 1280x720 before anything is connected. RenderStream must then reach the
// RGB24 sink through the decompressor added to the graph by hand.
TEST_F(CaptureTest, MjpegGoesThroughTheDecompressorAlreadyInTheGraph) {
  ComPtr<IBaseFilter> cam;
  Devices(kTestCamera, cam.Receive());
  ASSERT_TRUE(cam);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, cam.Get(), IID_IAMStreamConfig,
                                   config.ReceiveVoid()),
            S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  // Index 1 is the MJPG capability, listed second in SetUp.
  ASSERT_EQ(config->GetStreamCaps(1, &mt, reinterpret_cast<BYTE*>(&caps)), S_OK);
  ASSERT_EQ(config->SetFormat(mt), S_OK);
  DeleteMediaType(mt);
  ComPtr<IBaseFilter> mjpeg;
  ASSERT_EQ(CoCreateInstance(CLSID_MjpegDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, mjpeg.ReceiveVoid()),
            S_OK);
  ComPtr<IBaseFilter> sinkFilter;
  TestRenderer* sink = TestRenderer::Create(sinkFilter.Receive(), MEDIASUBTYPE_RGB24);
  sink->decode = [](const BYTE* p, LONG n, const CMediaType& t) { return ReadFrameNumber(p, n, t); };
  graph->AddFilter(cam.Get(), "Capture");
  graph->AddFilter(sinkFilter.Get(), "Sinkwell");
  graph->AddFilter(mjpeg.Get(), "Mjpeg Decompresser");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam.Get(), nullptr, sinkFilter.Get()),
            S_OK);
  // Attach takes over the reference FindFilterPin returns, so decIn releases it.
  ComPtr<IPin> decIn = ComPtr<IPin>::Attach(FindFilterPin(mjpeg.Get(), PINDIR_INPUT, true, false));
  EXPECT_TRUE(decIn) << "the decompressor in the graph was not used";
  // The sink's type keeps the 1280 width chosen with SetFormat.
  EXPECT_EQ(VideoBitmapHeader(sink->Type())->biWidth, 1280);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // A longer 5000 ms wait, since each frame is encoded and then decoded as JPEG.
  ASSERT_TRUE(WaitFor([&] { return sink->Frames().size() >= 4; }, 5000));
  auto frames = sink->Frames();
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].frame, frames[i - 1].frame);
}

// The synthetic camera is listed only while SUITE_SYNTHETIC_CAMERA is set at enumeration time. The
// filter bound during that listing must still stream after the variable is cleared.
TEST_F(CaptureTest, SyntheticCameraIsListedOnlyWhenAskedFor) {
  unsetenv("SUITE_SYNTHETIC_CAMERA");
  auto names = Devices();
  EXPECT_EQ(std::count(names.begin(), names.end(), kSyntheticCameraName), 0);
  setenv("SUITE_SYNTHETIC_CAMERA", "1", 1);
  ComPtr<IBaseFilter> cam;
  names = Devices(kSyntheticCameraName, cam.Receive());
  // Cleared before the assertions, so a failed ASSERT cannot leave the variable set for later
  // tests.
  unsetenv("SUITE_SYNTHETIC_CAMERA");
  ASSERT_EQ(std::count(names.begin(), names.end(), kSyntheticCameraName), 1);
  ASSERT_TRUE(cam);
  ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(builder->FindInterface(&PIN_CATEGORY_CAPTURE, nullptr, cam.Get(), IID_IAMStreamConfig,
                                   config.ReceiveVoid()),
            S_OK);
  int count = 0, size = 0;
  config->GetNumberOfCapabilities(&count, &size);
  ASSERT_EQ(count, 2);
  ComPtr<IBaseFilter> sinkFilter;
  TestRenderer* sink = TestRenderer::Create(sinkFilter.Receive(), MEDIASUBTYPE_YUY2);
  sink->decode = [](const BYTE* p, LONG n, const CMediaType& t) { return ReadFrameNumber(p, n, t); };
  graph->AddFilter(cam.Get(), "Capture");
  graph->AddFilter(sinkFilter.Get(), "Sinkwell");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam.Get(), nullptr, sinkFilter.Get()),
            S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(WaitFor([&] { return sink->Frames().size() >= 3; }, 3000));
  auto frames = sink->Frames();
  // Only the first and last frames are compared: the counter must move, and no step-by-step order
  // is checked here.
  EXPECT_GT(frames.back().frame, frames.front().frame) << "the frame counter does not run";
}

}  // namespace

namespace {

// The watcher runs on a scratch directory. video0 exists before Start and must not count as an
// arrival, and media0 is not a video node. The only events allowed are video3 arriving, video3
// going and video0 going, each once and in that order.
TEST(VideoDeviceWatcher, ReportsNodesThatAppearAndGoOnceEach) {
  // The process id in the name keeps concurrent runs from sharing a directory.
  std::string dir = ::testing::TempDir() + "graph-hotplug-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  { std::ofstream(dir + "/video0") << ""; }  // present before: not news
  std::mutex lock;
  std::vector<std::pair<std::string, bool>> seen;
  VideoDeviceWatcher watcher;
  // The callback fills seen under lock, and the waits below read it under lock, so the callback
  // may run on any thread.
  ASSERT_TRUE(watcher.Start(
      [&](const std::string& path, bool arrived) {
        std::lock_guard<std::mutex> g(lock);
        seen.emplace_back(path, arrived);
      },
      dir));
  { std::ofstream(dir + "/video3") << ""; }
  { std::ofstream(dir + "/media0") << ""; }  // not a video node
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(lock);
    // Waits only for the first event, the arrival of video3, before removing both nodes.
    return seen.size() >= 1;
  }));
  std::filesystem::remove(dir + "/video3");
  std::filesystem::remove(dir + "/video0");
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> g(lock);
    return seen.size() >= 3;
  }));
  // The 30 ms pause gives any extra or duplicate event time to arrive before Stop, so the exact
  // comparison below would catch it.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  watcher.Stop();
  std::lock_guard<std::mutex> g(lock);
  std::vector<std::pair<std::string, bool>> want = {
      {dir + "/video3", true}, {dir + "/video3", false}, {dir + "/video0", false}};
  EXPECT_EQ(seen, want);
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A device that works for a while and then fails as an unplugged camera does.
class FailingDevice final : public IV4l2Device {
 public:
  // Every call is forwarded to the wrapped device, but only Poll counts down. With good_polls = 6,
  // polls 1 to 6 reach the inner device and each later poll returns -1.
  FailingDevice(std::unique_ptr<IV4l2Device> inner, int good_polls) : m_inner(std::move(inner)), m_left(good_polls) {}
  int Ioctl(unsigned long request, void* arg) override { return m_inner->Ioctl(request, arg); }
  void* Mmap(size_t length, off_t offset) override { return m_inner->Mmap(length, offset); }
  int Munmap(void* address, size_t length) override { return m_inner->Munmap(address, length); }
  int Poll(int timeout_ms) override { return m_left-- > 0 ? m_inner->Poll(timeout_ms) : -1; }

 private:
  std::unique_ptr<IV4l2Device> m_inner;
  int m_left;
};

// Six good polls, then every Poll fails. The filter must post EC_DEVICE_LOST, and Stop must still
// return S_OK.
TEST_F(CaptureTest, ADeviceThatFailsWhileRunningReportsDeviceLostAndTheGraphStillStops) {
  RegisterVideoDevice("test:failing", "Failing Camera", [] {
    return std::make_unique<FailingDevice>(
        CreateMemoryV4l2Device("Failing Camera", {{V4L2_PIX_FMT_YUYV, 640, 480, 30}}, &FillTestFrame), 6);
  });
  ComPtr<IBaseFilter> cam;
  Devices("Failing Camera", cam.Receive());
  ASSERT_TRUE(cam);
  ComPtr<IBaseFilter> sinkFilter;
  // The renderer pointer is not kept, since this test looks at graph events rather than frames.
  TestRenderer::Create(sinkFilter.Receive(), MEDIASUBTYPE_YUY2);
  graph->AddFilter(cam.Get(), "Capture");
  graph->AddFilter(sinkFilter.Get(), "Sinkwell");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam.Get(), nullptr, sinkFilter.Get()),
            S_OK);
  ComPtr<IMediaEvent> events;
  graph.As(IID_IMediaEvent, &events);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  LONG_PTR p1, p2;
  bool lost = false;
  while (!lost && events->GetEvent(&code, &p1, &p2, 3000) == S_OK) lost = code == EC_DEVICE_LOST;
  EXPECT_TRUE(lost);
  EXPECT_EQ(control->Stop(), S_OK);
  // Removes this extra path. TearDown only removes test:camera.
  RegisterVideoDevice("test:failing", "", nullptr);
}

}  // namespace

namespace {

// A BGR24 device gives top-down RGB24, so the sink's type carries a negative biHeight: -240 for
// 240 rows.
TEST_F(CaptureTest, Bgr24DevicesGiveTopDownRgb24) {
  RegisterVideoDevice("test:rgb", "RGB Camera", [] {
    return CreateMemoryV4l2Device("RGB Camera", {{V4L2_PIX_FMT_BGR24, 320, 240, 30}}, &FillTestFrame);
  });
  ComPtr<IBaseFilter> cam;
  Devices("RGB Camera", cam.Receive());
  ASSERT_TRUE(cam);
  ComPtr<IBaseFilter> sinkFilter;
  TestRenderer* sink = TestRenderer::Create(sinkFilter.Receive(), MEDIASUBTYPE_RGB24);
  sink->decode = [](const BYTE* p, LONG n, const CMediaType& t) { return ReadFrameNumber(p, n, t); };
  graph->AddFilter(cam.Get(), "Capture");
  graph->AddFilter(sinkFilter.Get(), "Sinkwell");
  ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam.Get(), nullptr, sinkFilter.Get()),
            S_OK);
  EXPECT_EQ(VideoBitmapHeader(sink->Type())->biHeight, -240);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  ASSERT_TRUE(WaitFor([&] { return sink->Frames().size() >= 3; }, 3000));
  auto frames = sink->Frames();
  // Frame numbers must rise after the BGR24 to RGB24 path, the same as for YUYV.
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].frame, frames[i - 1].frame);
  control->Stop();
  // Removes this extra path. TearDown only removes test:camera.
  RegisterVideoDevice("test:rgb", "", nullptr);
}

}  // namespace

#include "platform/graph/capture/devicenotify.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

namespace {

// A message-only window of this thread whose WM_DEVICECHANGE news the test reads.
struct NewsWindow {
  // Registers a class whose procedure is DefWindowProc and makes a message-only window with parent
  // HWND_MESSAGE. The test drains the queue itself with PeekMessage instead of dispatching.
  NewsWindow() {
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "graph-device-news";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, "graph-device-news", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  }
  ~NewsWindow() {
    // Destroyed first, because a class that still has windows cannot be unregistered.
    DestroyWindow(hwnd);
    UnregisterClass("graph-device-news", nullptr);
  }
  // The (code, name) of every WM_DEVICECHANGE that arrives within `ms`.
  std::vector<std::pair<WPARAM, std::string>> Collect(int ms) {
    std::vector<std::pair<WPARAM, std::string>> news;
    // Polls for the whole span even after news arrives, so late or duplicate messages are counted
    // too. It sleeps 5 ms between drains.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    MSG msg;
    while (std::chrono::steady_clock::now() < end) {
      while (PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE))
        if (msg.message == WM_DEVICECHANGE)
          news.emplace_back(msg.wParam, reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(msg.lParam)->dbcc_name);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return news;
  }
  HWND hwnd = nullptr;
};

// RegisterDeviceNotification refuses a null window, a null filter, a wrong device type, a class
// other than AM_KSCATEGORY_CAPTURE, and a size too small for the structure. The accepted handle
// then hears one arrival and one complete removal for test:news, and nothing once it is
// unregistered.
TEST(DeviceNotification, OnlyACaptureInterfaceFilterIsAcceptedAndItsWindowHearsPlugAndUnplug) {
  NewsWindow window;
  ASSERT_TRUE(window.hwnd);
  DEV_BROADCAST_DEVICEINTERFACE good{};
  good.dbcc_size = sizeof good;
  good.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
  good.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
  DEV_BROADCAST_DEVICEINTERFACE wrong_type = good, other_class = good, too_short = good;
  // Any device type other than DBT_DEVTYP_DEVICEINTERFACE.
  wrong_type.dbcc_devicetype = 3;
  other_class.dbcc_classguid = CLSID_AudioRendererCategory;
  // 8 bytes is less than the structure's size, so this filter counts as too short.
  too_short.dbcc_size = 8;
  EXPECT_EQ(RegisterDeviceNotification(nullptr, &good, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  EXPECT_EQ(RegisterDeviceNotification(window.hwnd, nullptr, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
  for (const auto* bad : {&wrong_type, &other_class, &too_short})
    EXPECT_EQ(RegisterDeviceNotification(window.hwnd, bad, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);

  HDEVNOTIFY handle = RegisterDeviceNotification(window.hwnd, &good, DEVICE_NOTIFY_WINDOW_HANDLE);
  ASSERT_NE(handle, nullptr);
  RegisterVideoDevice("test:news", "News Camera", [] {
    return CreateMemoryV4l2Device("News Camera", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame);
  });
  // Replacing a device under the same path is no news.
  RegisterVideoDevice("test:news", "News Camera", [] {
    return CreateMemoryV4l2Device("News Camera", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame);
  });
  // Removing the path gives the second and last message expected.
  RegisterVideoDevice("test:news", "", nullptr);
  using News = std::vector<std::pair<WPARAM, std::string>>;
  EXPECT_EQ(window.Collect(200),
            (News{{DBT_DEVICEARRIVAL, "\\\\?\\test:news"}, {DBT_DEVICEREMOVECOMPLETE, "\\\\?\\test:news"}}));
  EXPECT_TRUE(UnregisterDeviceNotification(handle));
  RegisterVideoDevice("test:news", "News Camera", [] {
    return CreateMemoryV4l2Device("News Camera", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame);
  });
  RegisterVideoDevice("test:news", "", nullptr);
  // After UnregisterDeviceNotification, the same plug and unplug must post nothing.
  EXPECT_TRUE(window.Collect(100).empty()) << "nothing after the registration ended";
}

}  // namespace

namespace {

// A device's controls as a driver reports them: user controls of several types and classes, in
// an order other than their ids.
std::shared_ptr<MemoryControls> DriverControls() {
  // The state is shared by the devices made from it and by the test, which reads and changes
  // values behind the device's back. Contrast comes before brightness so the id-order sort is
  // tested. As the tests read them back, the fourth to sixth fields are minimum, maximum and step.
  auto c = std::make_shared<MemoryControls>();
  c->controls = {
      {V4L2_CID_CONTRAST, "Contrast", false, 0, 100, 5, 50, 50},
      {V4L2_CID_BRIGHTNESS, "Brightness", false, -64, 64, 1, 0, 0},
      {V4L2_CID_HFLIP, "Horizontal Flip", true, 0, 1, 1, 0, 0},
      {V4L2_CID_EXPOSURE_ABSOLUTE, "Exposure Time, Absolute", false, 3, 2047, 1, 250, 250},  // camera class
  };
  return c;
}

}  // namespace

// QueryVideoControls drops the camera-class exposure control and sorts the rest by id: brightness,
// contrast, hflip. Set rounds to the nearest step, so contrast 62 becomes 60 and 63 becomes 65. An
// out-of-range value or an unknown id is refused, and the stored value stays as it was.
TEST(VideoControls, UserControlsAreListedInIdOrderAndValuesAreCheckedAndRounded) {
  auto state = DriverControls();
  auto dev = CreateMemoryV4l2Device("Ctl", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame, state);
  ASSERT_TRUE(dev);
  std::vector<VideoControl> list = QueryVideoControls(*dev);
  ASSERT_EQ(list.size(), 3u) << "the camera-class exposure control is not a user control";
  EXPECT_EQ(list[0].id, static_cast<uint32_t>(V4L2_CID_BRIGHTNESS));
  EXPECT_EQ(list[0].name, "Brightness");
  EXPECT_EQ(list[0].minimum, -64);
  EXPECT_EQ(list[1].id, static_cast<uint32_t>(V4L2_CID_CONTRAST));
  EXPECT_EQ(list[1].step, 5);
  EXPECT_EQ(list[2].id, static_cast<uint32_t>(V4L2_CID_HFLIP));
  EXPECT_TRUE(list[2].boolean);

  struct Case {
    uint32_t id;
    int32_t value;
    bool taken;
    int32_t stored;
  } cases[] = {
      {V4L2_CID_CONTRAST, 62, true, 60},       // rounded to the step of 5
      {V4L2_CID_CONTRAST, 63, true, 65},
      {V4L2_CID_CONTRAST, 101, false, 65},     // out of range: refused, value kept
      {V4L2_CID_BRIGHTNESS, -64, true, -64},
      {V4L2_CID_BRIGHTNESS, -65, false, -64},
      {V4L2_CID_HFLIP, 1, true, 1},
      {V4L2_CID_HUE, 1, false, INT32_MIN},     // the device has no such control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << std::dec << " = " << c.value);
    EXPECT_EQ(SetVideoControl(*dev, c.id, c.value), c.taken);
    // INT32_MIN means no value. It stays in got when Get fails, and a case that stores INT32_MIN
    // expects Get to fail.
    int32_t got = INT32_MIN;
    EXPECT_EQ(GetVideoControl(*dev, c.id, &got), c.stored != INT32_MIN);
    EXPECT_EQ(got, c.stored);
    EXPECT_EQ(state->Value(c.id), c.stored);
  }
  // A device without controls lists none.
  auto bare = CreateMemoryV4l2Device("Bare", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame);
  // A device made without a controls state lists none.
  EXPECT_TRUE(QueryVideoControls(*bare).empty());
}

// The filter names one property page, the video proc amp page. A fresh page is clean and its Apply
// writes nothing, so the contrast of 95 set straight into the state survives Apply.
TEST_F(CaptureTest, TheFilterNamesItsControlPageAndThePageAppliesOnlyWhatChanged) {
  auto state = DriverControls();
  RegisterVideoDevice("test:camera", "Test Camera", [state] {
    return CreateMemoryV4l2Device("Test Camera", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame, state);
  });
  ComPtr<IBaseFilter> filter;
  Devices("Test Camera", filter.Receive());
  ASSERT_TRUE(filter);
  ComPtr<ISpecifyPropertyPages> specify;
  ASSERT_EQ(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.ReceiveVoid()), S_OK);
  CAUUID pages{0, nullptr};
  ASSERT_EQ(specify->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], CLSID_VideoProcAmpPropertyPage);

  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage, page.ReceiveVoid()),
            S_OK);
  CoTaskMemFree(pages.pElems);
  IUnknown* objects[] = {filter.Get()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, "Video Proc Amp");
  // More than 90 pixels high, room for three rows of 30.
  EXPECT_GT(info.size.cy, 3 * 30) << "room for three controls";
  CoTaskMemFree(info.pszTitle);
  // Nothing moved: clean, and Apply sends nothing (the device keeps a value set behind its back).
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  {
    // Changed under the state's own lock, because the device works on the same object.
    std::lock_guard<std::mutex> g(state->lock);
    state->controls[0].value = 95;
  }
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(state->Value(V4L2_CID_CONTRAST), 95);
  // An object that is not a capture filter is refused.
  ComPtr<IGraphBuilder> other = graph;
  IUnknown* wrong[] = {other.Get()};
  // The graph is not a capture filter, so it is refused with E_NOINTERFACE. SetObjects(0, nullptr)
  // then clears the objects, and Activate after that gives E_UNEXPECTED.
  EXPECT_EQ(page->SetObjects(1, wrong), E_NOINTERFACE);
  EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page->Activate(nullptr, nullptr, TRUE), E_UNEXPECTED);
}

// Adds gain and its automatic switch to the driver controls. VideoProcAmp reaches the V4L2
// controls and reports Auto only where a switch exists. A manual Set turns the switch off, Auto
// turns it on, and contrast, which has no switch, refuses Auto.
TEST_F(CaptureTest, VideoProcAmpReachesTheDeviceControlsAndTheirAutomaticSwitch) {
  auto state = DriverControls();
  state->controls.push_back({V4L2_CID_GAIN, "Gain", false, 0, 255, 1, 32, 32});
  state->controls.push_back({V4L2_CID_AUTOGAIN, "Gain, Automatic", true, 0, 1, 1, 1, 1});
  RegisterVideoDevice("test:camera", "Test Camera", [state] {
    return CreateMemoryV4l2Device("Test Camera", {{V4L2_PIX_FMT_YUYV, 64, 48, 30}}, &FillTestFrame, state);
  });
  ComPtr<IBaseFilter> filter;
  Devices("Test Camera", filter.Receive());
  ASSERT_TRUE(filter);
  ComPtr<IAMVideoProcAmp> amp;
  ASSERT_EQ(filter->QueryInterface(IID_IAMVideoProcAmp, amp.ReceiveVoid()), S_OK);

  LONG min = 0, max = 0, step = 0, def = 0, caps = 0;
  ASSERT_EQ(amp->GetRange(VideoProcAmp_Brightness, &min, &max, &step, &def, &caps), S_OK);
  EXPECT_EQ(std::vector<LONG>({min, max, step, def, caps}), std::vector<LONG>({-64, 64, 1, 0, VideoProcAmp_Flags_Manual}));
  ASSERT_EQ(amp->GetRange(VideoProcAmp_Gain, &min, &max, &step, &def, &caps), S_OK);
  EXPECT_EQ(caps, VideoProcAmp_Flags_Manual | VideoProcAmp_Flags_Auto);
  // Hue and ColorEnable have no device control, and 10 and -1 lie outside the VideoProcAmp
  // property range.
  for (LONG missing : std::vector<LONG>{VideoProcAmp_Hue, VideoProcAmp_ColorEnable, 10, -1})
    EXPECT_EQ(amp->GetRange(missing, &min, &max, &step, &def, &caps), E_PROP_ID_UNSUPPORTED) << missing;

  struct Case {
    LONG property, value, flags;
    HRESULT hr;
    uint32_t id;
    int32_t stored;
  } cases[] = {
      {VideoProcAmp_Contrast, 40, VideoProcAmp_Flags_Manual, S_OK, V4L2_CID_CONTRAST, 40},
      {VideoProcAmp_Contrast, 140, VideoProcAmp_Flags_Manual, E_INVALIDARG, V4L2_CID_CONTRAST, 40},
      {VideoProcAmp_Contrast, 40, VideoProcAmp_Flags_Auto, E_INVALIDARG, V4L2_CID_CONTRAST, 40},  // no automatic
      {VideoProcAmp_Gain, 99, VideoProcAmp_Flags_Manual, S_OK, V4L2_CID_GAIN, 99},
      {VideoProcAmp_Gain, 99, VideoProcAmp_Flags_Manual, S_OK, V4L2_CID_AUTOGAIN, 0},  // manual turns auto off
      {VideoProcAmp_Gain, 0, VideoProcAmp_Flags_Auto, S_OK, V4L2_CID_AUTOGAIN, 1},
      {VideoProcAmp_Sharpness, 1, VideoProcAmp_Flags_Manual, E_PROP_ID_UNSUPPORTED, V4L2_CID_SHARPNESS, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.property << " = " << c.value << " flags " << c.flags);
    EXPECT_EQ(amp->Set(c.property, c.value, c.flags), c.hr);
    EXPECT_EQ(state->Value(c.id), c.stored);
  }
  LONG value = 0, flags = 0;
  ASSERT_EQ(amp->Get(VideoProcAmp_Gain, &value, &flags), S_OK);
  EXPECT_EQ(value, 99);
  // Gain keeps 99 from the manual Set while Auto is on, and Get reports the Auto flag.
  EXPECT_EQ(flags, VideoProcAmp_Flags_Auto);
  ASSERT_EQ(amp->Get(VideoProcAmp_Contrast, &value, &flags), S_OK);
  EXPECT_EQ(value, 40);
  EXPECT_EQ(flags, VideoProcAmp_Flags_Manual);
}
