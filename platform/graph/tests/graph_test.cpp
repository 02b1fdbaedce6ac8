// The graph manager and the base classes driven through the interfaces, with a clock moved by
// hand so scheduling is checked without waiting for real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/graph/filtergraph.h"
#include "platform/graph/mapper.h"
#include "platform/graph/refclock.h"
#include "platform/graph/tests/test_filters.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

using namespace platform;
using namespace graph_test;

namespace {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                           graph.ReceiveVoid())));
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEventEx, &events);
    graph.As(IID_IMediaSeeking, &seeking);
    graph.As(IID_IMediaFilter, &mediaFilter);
    clock = new CManualReferenceClock(0);
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = nullptr;
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    mediaFilter->SetSyncSource(rc);
    rc->Release();
  }
  void TearDown() override {
    if (control) control->Stop();
    control.Reset();
    events.Reset();
    seeking.Reset();
    mediaFilter.Reset();
    graph.Reset();
    clock->NonDelegatingRelease();
  }

  // Source → renderer, both added and connected.
  void Build(int frames, TestRenderer** renderer_out = nullptr) {
    source = ComPtr<IBaseFilter>::Attach(TestSource::Create(frames));
    renderer = TestRenderer::Create(rendererFilter.Receive());
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(rendererFilter.Get(), "Renderer"), S_OK);
    ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
    ComPtr<IPin> in = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
    ASSERT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
    if (renderer_out) *renderer_out = renderer;
  }

  int CountEvents(LONG wanted, int wait_ms) {
    int n = 0;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, wait_ms) == S_OK) {
      if (code == wanted) ++n;
      events->FreeEventParams(code, p1, p2);
    }
    return n;
  }

  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEventEx> events;
  ComPtr<IMediaSeeking> seeking;
  ComPtr<IMediaFilter> mediaFilter;
  CManualReferenceClock* clock = nullptr;
  ComPtr<IBaseFilter> source;
  ComPtr<IBaseFilter> rendererFilter;
  TestRenderer* renderer = nullptr;
};

TEST_F(GraphTest, ConnectAgreesTypeAndAllocator) {
  Build(3);
  ComPtr<IPin> in = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, true, false));
  ASSERT_TRUE(in);
  CMediaType mt;
  ASSERT_EQ(in->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RGB24);
  ComPtr<IMemInputPin> mem;
  ASSERT_EQ(in.As(IID_IMemInputPin, &mem), S_OK);
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(mem->GetAllocator(alloc.Receive()), S_OK);
  ALLOCATOR_PROPERTIES props{};
  alloc->GetProperties(&props);
  EXPECT_EQ(props.cBuffers, 2);
  EXPECT_EQ(props.cbBuffer, kWidth * kHeight * 3);
  // A connected pin cannot be connected again, nor disconnected while the graph runs.
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, true, false));
  EXPECT_EQ(out->Connect(in.Get(), nullptr), VFW_E_ALREADY_CONNECTED);
  control->Pause();
  EXPECT_EQ(graph->Disconnect(in.Get()), VFW_E_NOT_STOPPED);
}

TEST_F(GraphTest, PauseCuesTheFirstFrameAndRendersNothing) {
  Build(10);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state = -1;
  EXPECT_EQ(control->GetState(2000, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_EQ(renderer->Cued(), std::vector<int>{0});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(renderer->Frames().empty());
}

TEST_F(GraphTest, FramesRenderOnceInOrderAtTheirTimeAndCompleteOnce) {
  const int frames = 6;
  Build(frames);
  ASSERT_TRUE(SUCCEEDED(control->Pause()));
  OAFilterState state;
  ASSERT_EQ(control->GetState(2000, &state), S_OK);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The stream starts 10 ms after Run on the graph clock (which stands at 0).
  for (int k = 0; k < frames; ++k) {
    clock->Set(100000 + k * kFrameTime);
    ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == static_cast<size_t>(k + 1); })) << k;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(renderer->Frames().size(), static_cast<size_t>(k + 1)) << "frame " << k + 1 << " came early";
  }
  auto got = renderer->Frames();
  for (int k = 0; k < frames; ++k) {
    EXPECT_EQ(got[k].frame, k);
    EXPECT_EQ(got[k].sample_start, k * kFrameTime);
    EXPECT_GE(got[k].clock_at_render, got[k].sample_start);
  }
  LONG code = 0;
  EXPECT_EQ(events->WaitForCompletion(2000, &code), S_OK);
  EXPECT_EQ(CountEvents(EC_COMPLETE, 50), 1);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, frames * kFrameTime);
}

TEST_F(GraphTest, SeekWhilePausedCuesTheFrameAtTheNewPosition) {
  Build(50);
  control->Pause();
  OAFilterState state;
  ASSERT_EQ(control->GetState(2000, &state), S_OK);
  renderer->Clear();
  LONGLONG pos = 20 * kFrameTime;
  ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(control->GetState(2000, &state), S_OK);
  EXPECT_EQ(renderer->Cued(), std::vector<int>{20});
  LONGLONG current = 0;
  seeking->GetCurrentPosition(&current);
  EXPECT_EQ(current, pos);
  // Running from there renders frame 20 first, at stream time 0.
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  clock->Advance(100000);
  ASSERT_TRUE(WaitFor([&] { return !renderer->Frames().empty(); }));
  EXPECT_EQ(renderer->Frames()[0].frame, 20);
  EXPECT_EQ(renderer->Frames()[0].sample_start, 0);
}

TEST_F(GraphTest, SeekWhileRunningFlushesAndContinuesFromTheNewPosition) {
  Build(100);
  control->Run();
  clock->Advance(100000 + 2 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 3; }));
  LONGLONG pos = 60 * kFrameTime;
  ASSERT_EQ(seeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  clock->Advance(100000 + kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() >= 5; }));
  auto got = renderer->Frames();
  EXPECT_EQ(got[3].frame, 60);
  EXPECT_EQ(got[4].frame, 61);
  LONGLONG current = 0;
  seeking->GetCurrentPosition(&current);
  EXPECT_GE(current, pos);
  EXPECT_LE(current, pos + 2 * kFrameTime + 100000);
}

TEST_F(GraphTest, StopKeepsThePositionAndRunResumesThere) {
  Build(100);
  control->Run();
  clock->Advance(100000 + 4 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 5; }));
  control->Stop();
  LONGLONG current = 0;
  seeking->GetCurrentPosition(&current);
  EXPECT_EQ(current, 4 * kFrameTime);
  renderer->Clear();
  control->Pause();
  OAFilterState state;
  ASSERT_EQ(control->GetState(2000, &state), S_OK);
  EXPECT_EQ(renderer->Cued(), std::vector<int>{4});
}

TEST_F(GraphTest, CompleteWaitsForEveryRenderer) {
  Build(2);
  // A second, unconnected renderer completes as soon as it runs; one connected renderer still
  // has frames to show, so no EC_COMPLETE yet.
  ComPtr<IBaseFilter> idle;
  TestRenderer::Create(idle.Receive());
  ASSERT_EQ(graph->AddFilter(idle.Get(), "Idle"), S_OK);
  control->Run();
  EXPECT_EQ(CountEvents(EC_COMPLETE, 30), 0);
  clock->Advance(100000 + 2 * kFrameTime);
  LONG code;
  ASSERT_EQ(events->WaitForCompletion(2000, &code), S_OK);
  EXPECT_EQ(CountEvents(EC_COMPLETE, 50), 1);
}

TEST_F(GraphTest, InPlaceTransformPassesSamplesAndSeekingThrough) {
  source = ComPtr<IBaseFilter>::Attach(TestSource::Create(3));
  renderer = TestRenderer::Create(rendererFilter.Receive());
  ComPtr<IBaseFilter> transform = ComPtr<IBaseFilter>::Attach(TestTransform::Create());
  graph->AddFilter(source.Get(), "Source");
  graph->AddFilter(transform.Get(), "Transform");
  graph->AddFilter(rendererFilter.Get(), "Renderer");
  // The in-place output can only connect once its input has a type.
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> tin = ComPtr<IPin>::Attach(FindFilterPin(transform.Get(), PINDIR_INPUT, false, true));
  ComPtr<IPin> tout = ComPtr<IPin>::Attach(FindFilterPin(transform.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> rin = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
  EXPECT_TRUE(FAILED(graph->ConnectDirect(tout.Get(), rin.Get(), nullptr))) << "output before input";
  CMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB, kFrameTime);
  ASSERT_EQ(graph->ConnectDirect(out.Get(), tin.Get(), &mt), S_OK);
  ASSERT_EQ(graph->ConnectDirect(tout.Get(), rin.Get(), &mt), S_OK);
  control->Run();
  clock->Advance(100000 + 2 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 3; }));
  EXPECT_EQ(renderer->Frames()[0].frame, 1000);
  EXPECT_EQ(renderer->Frames()[2].frame, 1002);
  // Seeking passes through the transform to the source.
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 3 * kFrameTime);
}

TEST_F(GraphTest, ConnectThatCannotSucceedLeavesNothingConnected) {
  source = ComPtr<IBaseFilter>::Attach(TestSource::Create(3));
  ComPtr<IBaseFilter> transform = ComPtr<IBaseFilter>::Attach(TestTransform::Create());
  // A renderer that takes YUY2 only cannot take the source's RGB24, and the transform keeps
  // RGB24 too: Connect has to fail after trying the transform, and leave nothing connected.
  renderer = TestRenderer::Create(rendererFilter.Receive(), MEDIASUBTYPE_YUY2);
  graph->AddFilter(source.Get(), "Source");
  graph->AddFilter(transform.Get(), "Transform");
  graph->AddFilter(rendererFilter.Get(), "Renderer");
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> rin = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
  EXPECT_TRUE(FAILED(graph->Connect(out.Get(), rin.Get())));
  ComPtr<IPin> tin = ComPtr<IPin>::Attach(FindFilterPin(transform.Get(), PINDIR_INPUT, false, true));
  EXPECT_TRUE(tin) << "the transform's input was left connected";
  // With an RGB24 renderer the same call goes through the transform only if direct fails; a
  // renderer that takes RGB24 is connected directly.
  ComPtr<IBaseFilter> rgb;
  TestRenderer* direct = TestRenderer::Create(rgb.Receive());
  graph->AddFilter(rgb.Get(), "RGB");
  ComPtr<IPin> rgbIn = ComPtr<IPin>::Attach(FindFilterPin(rgb.Get(), PINDIR_INPUT, false, true));
  ASSERT_EQ(graph->Connect(out.Get(), rgbIn.Get()), S_OK);
  ComPtr<IPin> peer;
  out->ConnectedTo(peer.Receive());
  EXPECT_EQ(peer.Get(), rgbIn.Get());
  (void)direct;
}

TEST_F(GraphTest, FilterNamesAreUniqueAndFilterCanBeFoundAndRemoved) {
  ComPtr<IBaseFilter> a, b;
  TestRenderer::Create(a.Receive());
  TestRenderer::Create(b.Receive());
  EXPECT_EQ(graph->AddFilter(a.Get(), "R"), S_OK);
  EXPECT_EQ(graph->AddFilter(b.Get(), "R"), VFW_S_DUPLICATE_NAME);
  FILTER_INFO info{};
  b->QueryFilterInfo(&info);
  EXPECT_STRNE(info.achName, "R");
  if (info.pGraph) info.pGraph->Release();
  ComPtr<IBaseFilter> found;
  ASSERT_EQ(graph->FindFilterByName("R", found.Receive()), S_OK);
  EXPECT_EQ(found.Get(), a.Get());
  EXPECT_EQ(graph->RemoveFilter(a.Get()), S_OK);
  EXPECT_EQ(graph->FindFilterByName("R", found.Receive()), VFW_E_NOT_FOUND);
  ComPtr<IEnumFilters> e;
  graph->EnumFilters(e.Receive());
  IBaseFilter* f[4];
  ULONG n = 0;
  e->Next(4, f, &n);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(f[0], b.Get());
  f[0]->Release();
}

struct Posted {
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Posted> g_posted;
LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == 0x2340) {
    g_posted.push_back({msg, wp, lp});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(GraphTest, NotifyWindowGetsOnePostPerEventWithTheInstanceData) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &RecorderProc;
  wc.lpszClassName = "GraphTestNotify";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, "GraphTestNotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  g_posted.clear();
  Build(1);
  const LONG kMsg = 0x2340;
  ASSERT_EQ(events->SetNotifyWindow(reinterpret_cast<OAHWND>(hwnd), kMsg, reinterpret_cast<LONG_PTR>(events.Get())),
            S_OK);
  control->Run();
  clock->Advance(100000 + kFrameTime);
  LONG code;
  ASSERT_EQ(events->WaitForCompletion(2000, &code), S_OK);
  MSG m;
  for (int i = 0; i < 100 && g_posted.empty(); ++i) {
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].msg, static_cast<UINT>(kMsg));
  EXPECT_EQ(g_posted[0].lp, reinterpret_cast<LPARAM>(events.Get()));
  LONG_PTR p1, p2;
  ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(p1, S_OK);
  EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
  events->SetNotifyWindow(0, 0, 0);
  DestroyWindow(hwnd);
}

TEST_F(GraphTest, AllocatorGetBufferBlocksUntilASampleReturnsAndFailsWhenDecommitted) {
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(CreateFromTemplate(&CMemAllocator::CreateInstance, nullptr, IID_IMemAllocator, alloc.ReceiveVoid()), S_OK);
  ALLOCATOR_PROPERTIES want{1, 100, 1, 0}, got{};
  ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
  IMediaSample* s = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(alloc->Commit(), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  IMediaSample* s2 = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s2, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  std::thread waiter([&] { EXPECT_EQ(alloc->GetBuffer(&s2, nullptr, nullptr, 0), S_OK); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  s->Release();
  waiter.join();
  ASSERT_NE(s2, nullptr);
  std::thread blocked([&] {
    IMediaSample* s3 = nullptr;
    EXPECT_EQ(alloc->GetBuffer(&s3, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  alloc->Decommit();
  blocked.join();
  s2->Release();
}

TEST(FilterMapper, RegisteredFiltersAreFoundByTypeInMeritOrder) {
  std::string dir = ::testing::TempDir() + "graph-registry";
  std::filesystem::create_directories(dir);
  setenv("SUITE_REGISTRY_DIR", dir.c_str(), 1);
  static const REGPINTYPES kVideoAny = {&MEDIATYPE_Video, &GUID_NULL};
  static const REGFILTERPINS kPins[] = {
      {"Input", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kVideoAny},
  };
  REGFILTER2 low{1, MERIT_UNLIKELY, 1, kPins}, high{1, MERIT_PREFERRED, 1, kPins}, never{1, MERIT_DO_NOT_USE, 1, kPins};
  ComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                             mapper.ReceiveVoid()),
            S_OK);
  ASSERT_EQ(mapper->RegisterFilter(CLSID_TestRenderer, "Low", nullptr, nullptr, nullptr, &low), S_OK);
  ASSERT_EQ(mapper->RegisterFilter(CLSID_TestTransform, "High", nullptr, nullptr, nullptr, &high), S_OK);
  ASSERT_EQ(mapper->RegisterFilter(CLSID_TestSource, "Never", nullptr, nullptr, nullptr, &never), S_OK);
  auto found = MatchFilters({{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}, {}, MERIT_DO_NOT_USE + 1, true);
  std::vector<std::string> names;
  for (auto& r : found)
    if (r.name == "Low" || r.name == "High" || r.name == "Never") names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{"High", "Low"}));
  for (auto& r : MatchFilters({{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, {}, MERIT_DO_NOT_USE + 1, true))
    EXPECT_NE(r.name, "High") << "a video-only renderer matched audio";
  GUID pair[2] = {MEDIATYPE_Video, GUID_NULL};
  ComPtr<IEnumMoniker> e;
  ASSERT_EQ(mapper->EnumMatchingFilters(e.Receive(), 0, FALSE, MERIT_PREFERRED, TRUE, 1, pair, nullptr, nullptr,
                                        FALSE, FALSE, 0, nullptr, nullptr, nullptr),
            S_OK);
  IMoniker* m = nullptr;
  ASSERT_EQ(e->Next(1, &m, nullptr), S_OK);
  ComPtr<IPropertyBag> bag;
  ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReceiveVoid()), S_OK);
  VARIANT v;
  VariantInit(&v);
  ASSERT_EQ(bag->Read("FriendlyName", &v, nullptr), S_OK);
  EXPECT_STREQ(v.bstrVal, "High");
  VariantClear(&v);
  m->Release();
  EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestTransform), S_OK);
  mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestRenderer);
  mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestSource);
  unsetenv("SUITE_REGISTRY_DIR");
}

}  // namespace
