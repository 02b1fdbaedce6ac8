// The graph manager and the base classes driven through the interfaces, with a clock moved by
// hand so scheduling is checked without waiting for real time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/graph/filters/filters.h"
#include "platform/base/module.h"
#include "platform/graph/filtergraph.h"
#include "platform/graph/mapper.h"
#include "platform/graph/refclock.h"
#include "platform/graph/tests/test_filters.h"
#include "platform/win/message.h"
#include "platform/win/window.h"

using namespace platform;
using namespace graph_test;

namespace {

// Each test gets a new filter graph whose sync source is a CManualReferenceClock at 0. Frames
// render only when the test moves that clock with Set or Advance.
class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                           graph.ReceiveVoid())));
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEventEx, &events);
    graph.As(IID_IMediaSeeking, &seeking);
    graph.As(IID_IMediaFilter, &mediaFilter);
    // One reference is held here through the non-delegating methods and released in TearDown after
    // the graph. This keeps the clock alive while the graph is torn down.
    clock = new CManualReferenceClock(0);
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = nullptr;
    clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    mediaFilter->SetSyncSource(rc);
    // SetSyncSource has been handed the clock, so the reference from QueryInterface is dropped.
    rc->Release();
  }
  void TearDown() override {
    // The graph is stopped first, then the interfaces and the graph are dropped, and the clock
    // goes last.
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
    // Attach adopts the reference TestSource::Create returns. TestRenderer::Create gives the
    // filter out through rendererFilter and returns a raw pointer to the test object.
    source = ComPtr<IBaseFilter>::Attach(TestSource::Create(frames));
    renderer = TestRenderer::Create(rendererFilter.Receive());
    ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(rendererFilter.Get(), "Renderer"), S_OK);
    ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
    ComPtr<IPin> in = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
    // Connect, unlike ConnectDirect, may add filters, but the source's RGB24 suits the default
    // renderer.
    ASSERT_EQ(graph->Connect(out.Get(), in.Get()), S_OK);
    if (renderer_out) *renderer_out = renderer;
  }

  // Drains events until a GetEvent waits wait_ms without one, counting those with code wanted.
  // Every event's parameters are freed, whether counted or not.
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

// The connection agrees on RGB24 and an allocator of 2 buffers of kWidth*kHeight*3 bytes, one
// packed 24-bit frame each.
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
  // Pause alone is enough for Disconnect to refuse with VFW_E_NOT_STOPPED.
  control->Pause();
  EXPECT_EQ(graph->Disconnect(in.Get()), VFW_E_NOT_STOPPED);
}

// Pause cues frame 0, which Cued records. The 30 ms wait then shows nothing reaches Frames before
// Run.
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
    // Frame k is due at stream time k*kFrameTime, which is graph time 100000 + k*kFrameTime. The
    // 15 ms sleep after each frame checks that frame k+1 did not run ahead of the clock.
    clock->Set(100000 + k * kFrameTime);
    ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == static_cast<size_t>(k + 1); })) << k;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    ASSERT_EQ(renderer->Frames().size(), static_cast<size_t>(k + 1)) << "frame " << k + 1 << " came early";
  }
  auto got = renderer->Frames();
  for (int k = 0; k < frames; ++k) {
    EXPECT_EQ(got[k].frame, k);
    // sample_start is stream time, so it starts at 0.
    EXPECT_EQ(got[k].sample_start, k * kFrameTime);
    EXPECT_GE(got[k].clock_at_render, got[k].sample_start);
  }
  LONG code = 0;
  // WaitForCompletion leaves EC_COMPLETE queued, where CountEvents must find it exactly once.
  EXPECT_EQ(events->WaitForCompletion(2000, &code), S_OK);
  EXPECT_EQ(CountEvents(EC_COMPLETE, 50), 1);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  // Six frames give a duration of 6*kFrameTime.
  EXPECT_EQ(duration, frames * kFrameTime);
}

// A seek while paused cues again: after Clear, only frame 20 is cued, and the position is exactly
// 20 frames.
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
  // 10 ms reaches the stream start after Run, where frame 20 is due at stream time 0.
  clock->Advance(100000);
  ASSERT_TRUE(WaitFor([&] { return !renderer->Frames().empty(); }));
  EXPECT_EQ(renderer->Frames()[0].frame, 20);
  EXPECT_EQ(renderer->Frames()[0].sample_start, 0);
}

// Advancing 10 ms plus 2 frames makes frames 0 to 2 due. The seek flushes and restarts stream
// time, so another 10 ms plus 1 frame lets frames 60 and 61 render 4th and 5th.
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
  // The position may run ahead of pos by the frames shown since the seek plus the 10 ms start
  // offset.
  EXPECT_LE(current, pos + 2 * kFrameTime + 100000);
}

// After frames 0 to 4 are shown, Stop leaves the position at frame 4's start, and the next Pause
// cues that same frame.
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
  // 30 ms without EC_COMPLETE: the idle renderer finishing alone does not complete the graph.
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
  // Fails because the transform's input has no type yet.
  EXPECT_TRUE(FAILED(graph->ConnectDirect(tout.Get(), rin.Get(), nullptr))) << "output before input";
  // A packed 24-bit RGB type of the source's size and frame time, given to both links.
  CMediaType mt = MakeVideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 24, BI_RGB, kFrameTime);
  ASSERT_EQ(graph->ConnectDirect(out.Get(), tin.Get(), &mt), S_OK);
  ASSERT_EQ(graph->ConnectDirect(tout.Get(), rin.Get(), &mt), S_OK);
  control->Run();
  clock->Advance(100000 + 2 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 3; }));
  // Source frames 0 to 2 arrive as 1000 to 1002, so each one went through the transform.
  EXPECT_EQ(renderer->Frames()[0].frame, 1000);
  EXPECT_EQ(renderer->Frames()[2].frame, 1002);
  // Seeking passes through the transform to the source.
  LONGLONG duration = 0;
  // GetDuration on the graph reaches the source through the transform: 3 frames.
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 3 * kFrameTime);
}

// Where a route exists, Connect adds a converter and keeps it. Where none exists, Connect fails
// and leaves the filter count unchanged.
TEST_F(GraphTest, ConnectInsertsARegisteredFilterAndRemovesFailedTries) {
  source = ComPtr<IBaseFilter>::Attach(TestSource::Create(3));
  // A renderer that takes YUY2 only cannot take the source's RGB24; the registered colour
  // converter makes YUY2 from it.
  renderer = TestRenderer::Create(rendererFilter.Receive(), MEDIASUBTYPE_YUY2);
  graph->AddFilter(source.Get(), "Source");
  graph->AddFilter(rendererFilter.Get(), "Renderer");
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> rin = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
  ASSERT_EQ(graph->Connect(out.Get(), rin.Get()), S_OK);
  // The filter between them is a registered converter the graph added.
  ComPtr<IPin> rpeer;
  ASSERT_EQ(rin->ConnectedTo(rpeer.Receive()), S_OK);
  ComPtr<IBaseFilter> converter = ComPtr<IBaseFilter>::Attach(PinFilter(rpeer.Get()));
  CLSID clsid{};
  converter->GetClassID(&clsid);
  // Either class is accepted; which one gets picked is not tested.
  EXPECT_TRUE(clsid == CLSID_AVIDec || clsid == CLSID_Colour) << GuidToString(clsid);
  EXPECT_EQ(renderer->Type().subtype, MEDIASUBTYPE_YUY2);
  control->Run();
  clock->Advance(100000 + 2 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 3; }));
  // Without any way to the renderer (an H.264 renderer: nothing makes that), Connect fails and
  // removes what it added.
  control->Stop();
  ComPtr<IBaseFilter> h264;
  TestRenderer::Create(h264.Receive(), MEDIASUBTYPE_H264);
  graph->AddFilter(h264.Get(), "H264");
  ComPtr<IPin> h264In = ComPtr<IPin>::Attach(FindFilterPin(h264.Get(), PINDIR_INPUT, false, true));
  ComPtr<IEnumFilters> e;
  // Lists the filters afresh on every call and releases each one Next hands out.
  auto count = [&] {
    graph->EnumFilters(e.Receive());
    int n = 0;
    IBaseFilter* f = nullptr;
    while (e->Next(1, &f, nullptr) == S_OK) {
      ++n;
      f->Release();
    }
    return n;
  };
  // Counted while the converter is still in the graph. Both of its links are then cut to free the
  // source pin, so a failed Connect must leave the count exactly as it was.
  int before = count();
  graph->Disconnect(out.Get());
  ComPtr<IPin> convIn = ComPtr<IPin>::Attach(FindFilterPin(converter.Get(), PINDIR_INPUT, true, false));
  graph->Disconnect(convIn.Get());
  EXPECT_TRUE(FAILED(graph->Connect(out.Get(), h264In.Get())));
  EXPECT_EQ(count(), before);
}

// A duplicate name gives VFW_S_DUPLICATE_NAME and a different name. Looking up "R" finds the first
// filter only, and once that filter is removed, Next asked for 4 returns just the other.
TEST_F(GraphTest, FilterNamesAreUniqueAndFilterCanBeFoundAndRemoved) {
  ComPtr<IBaseFilter> a, b;
  TestRenderer::Create(a.Receive());
  TestRenderer::Create(b.Receive());
  EXPECT_EQ(graph->AddFilter(a.Get(), "R"), S_OK);
  EXPECT_EQ(graph->AddFilter(b.Get(), "R"), VFW_S_DUPLICATE_NAME);
  FILTER_INFO info{};
  b->QueryFilterInfo(&info);
  EXPECT_STRNE(info.achName, "R");
  // QueryFilterInfo hands back a reference to the graph, which is released here.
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
// RecorderProc fills it on this thread during DispatchMessage, and the test clears it before use.
std::vector<Posted> g_posted;
LRESULT RecorderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Only messages with the same value as kMsg are recorded; everything else goes to DefWindowProc.
  if (msg == 0x2340) {
    g_posted.push_back({msg, wp, lp});
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// One frame gives exactly one EC_COMPLETE, so exactly one post must arrive, with lParam set to the
// instance data, here the events pointer. The event's first parameter is the S_OK status, and an
// empty queue then returns E_ABORT.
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
  // Pumps messages in up to 100 rounds of 2 ms, stopping once something is recorded.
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
  // The window is cleared from the graph before it is destroyed.
  events->SetNotifyWindow(0, 0, 0);
  DestroyWindow(hwnd);
}

// One buffer of 100 bytes. GetBuffer fails before Commit, and NOWAIT times out while the only
// sample is out. A blocking GetBuffer wakes when that sample is released, and Decommit wakes a
// blocked caller with VFW_E_NOT_COMMITTED.
TEST_F(GraphTest, AllocatorGetBufferBlocksUntilASampleReturnsAndFailsWhenDecommitted) {
  ComPtr<IMemAllocator> alloc;
  ASSERT_EQ(CreateFromTemplate(&CMemAllocator::CreateInstance, nullptr, IID_IMemAllocator, alloc.ReceiveVoid()), S_OK);
  // cBuffers 1, cbBuffer 100, cbAlign 1, cbPrefix 0.
  ALLOCATOR_PROPERTIES want{1, 100, 1, 0}, got{};
  ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
  IMediaSample* s = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(alloc->Commit(), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  // 101 bytes is one more than the buffer holds.
  EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  IMediaSample* s2 = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s2, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  std::thread waiter([&] { EXPECT_EQ(alloc->GetBuffer(&s2, nullptr, nullptr, 0), S_OK); });
  // Gives the waiter time to block in GetBuffer before the sample is released.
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
  // s2 was handed out before Decommit and is still released through its own reference.
  s2->Release();
}

// Registrations go to a scratch registry named by SUITE_REGISTRY_DIR, and all three filters share
// one video input pin. MatchFilters above MERIT_DO_NOT_USE returns High before Low and leaves out
// Never. EnumMatchingFilters at MERIT_PREFERRED yields High first.
TEST(FilterMapper, RegisteredFiltersAreFoundByTypeInMeritOrder) {
  std::string dir = ::testing::TempDir() + "graph-registry";
  std::filesystem::create_directories(dir);
  setenv("SUITE_REGISTRY_DIR", dir.c_str(), 1);
  // A GUID_NULL subtype matches any video subtype, which is why YUY2 finds these filters.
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
  // A major type and subtype pair with GUID_NULL as the subtype.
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
  // All three registrations are removed again before the variable is cleared.
  EXPECT_EQ(mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestTransform), S_OK);
  mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestRenderer);
  mapper->UnregisterFilter(nullptr, nullptr, CLSID_TestSource);
  unsetenv("SUITE_REGISTRY_DIR");
}

}  // namespace

namespace {

// A media object that copies each frame and adds 2000 to its number.
constexpr CLSID CLSID_TestDmo{0x11111111, 4, 4, {4, 4, 4, 4, 4, 4, 4, 4}};

// Handles one stream each way and holds at most one input buffer, in m_pending, until
// ProcessOutput turns it into output. A second ProcessInput before that gets DMO_E_NOTACCEPTING.
class TestDmo final : public ComObject<IMediaObject> {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMediaObject) {
      *ppv = static_cast<IMediaObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT GetStreamCount(DWORD* in, DWORD* out) override {
    *in = *out = 1;
    return S_OK;
  }
  HRESULT GetInputStreamInfo(DWORD, DWORD* f) override {
    *f = 0;
    return S_OK;
  }
  HRESULT GetOutputStreamInfo(DWORD, DWORD* f) override {
    *f = 0;
    return S_OK;
  }
  // Offers no input types of its own, so the type comes in through SetInputType.
  HRESULT GetInputType(DWORD, DWORD, DMO_MEDIA_TYPE*) override { return DMO_E_NO_MORE_ITEMS; }
  HRESULT GetOutputType(DWORD, DWORD index, DMO_MEDIA_TYPE* mt) override {
    // The only output type is the input type, and it is offered only once an input is set.
    if (!m_in.IsValid()) return DMO_E_TYPE_NOT_SET;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    return CopyMediaType(mt, &m_in);
  }
  HRESULT SetInputType(DWORD, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    if (flags & DMO_SET_TYPEF_CLEAR) {
      m_in = CMediaType();
      return S_OK;
    }
    if (mt->subtype != MEDIASUBTYPE_RGB24) return DMO_E_TYPE_NOT_ACCEPTED;
    // TEST_ONLY checks the type without storing it, so a trial type cannot replace the current
    // one.
    if (!(flags & DMO_SET_TYPEF_TEST_ONLY)) m_in = *mt;
    return S_OK;
  }
  HRESULT SetOutputType(DWORD, const DMO_MEDIA_TYPE* mt, DWORD flags) override {
    if (flags & DMO_SET_TYPEF_CLEAR) return S_OK;
    return mt->subtype == MEDIASUBTYPE_RGB24 ? S_OK : DMO_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetInputCurrentType(DWORD, DMO_MEDIA_TYPE* mt) override { return CopyMediaType(mt, &m_in); }
  HRESULT GetOutputCurrentType(DWORD, DMO_MEDIA_TYPE* mt) override { return CopyMediaType(mt, &m_in); }
  HRESULT GetInputSizeInfo(DWORD, DWORD* s, DWORD* l, DWORD* a) override {
    *s = kWidth * kHeight * 3;
    *l = 0;
    *a = 1;
    return S_OK;
  }
  HRESULT GetOutputSizeInfo(DWORD, DWORD* s, DWORD* a) override {
    *s = kWidth * kHeight * 3;
    *a = 1;
    return S_OK;
  }
  HRESULT GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  HRESULT Flush() override {
    m_pending.Reset();
    return S_OK;
  }
  HRESULT Discontinuity(DWORD) override { return S_OK; }
  HRESULT AllocateStreamingResources() override { return S_OK; }
  HRESULT FreeStreamingResources() override { return S_OK; }
  HRESULT GetInputStatus(DWORD, DWORD* f) override {
    *f = m_pending ? 0 : 1;
    return S_OK;
  }
  HRESULT ProcessInput(DWORD, IMediaBuffer* b, DWORD flags, REFERENCE_TIME t, REFERENCE_TIME len) override {
    if (m_pending) return DMO_E_NOTACCEPTING;
    // Keeps b in m_pending until ProcessOutput or Flush resets it.
    m_pending = ComPtr<IMediaBuffer>(b);
    m_flags = flags;
    m_time = t;
    m_length = len;
    return S_OK;
  }
  HRESULT ProcessOutput(DWORD, DWORD, DMO_OUTPUT_DATA_BUFFER* out, DWORD* status) override {
    *status = 0;
    // S_FALSE: no input pending, so there is nothing to produce.
    if (!m_pending) return S_FALSE;
    BYTE *src = nullptr, *dst = nullptr;
    DWORD n = 0, max = 0;
    m_pending->GetBufferAndLength(&src, &n);
    out->pBuffer->GetBufferAndLength(&dst, nullptr);
    out->pBuffer->GetMaxLength(&max);
    // Copies at most the output's capacity. The int32 at the front is then read, raised by 2000
    // and written back, so frame 0 reaches the renderer as 2000.
    std::memcpy(dst, src, std::min(n, max));
    int32_t v;
    std::memcpy(&v, dst, 4);
    v += 2000;
    std::memcpy(dst, &v, 4);
    out->pBuffer->SetLength(std::min(n, max));
    out->dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    // The timestamp and length go through only when the input buffer carried a time.
    if (m_flags & DMO_INPUT_DATA_BUFFERF_TIME) {
      out->dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
      out->rtTimestamp = m_time;
      out->rtTimelength = m_length;
    }
    m_pending.Reset();
    return S_OK;
  }
  HRESULT Lock(LONG) override { return S_OK; }

 private:
  CMediaType m_in;
  ComPtr<IMediaBuffer> m_pending;
  DWORD m_flags = 0;
  REFERENCE_TIME m_time = 0, m_length = 0;
};

// Refuses aggregation. The Release after QueryInterface balances the creation reference, so ppv
// keeps the object alive only on success.
HRESULT CreateTestDmo(IUnknown* outer, REFIID iid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* d = new TestDmo();
  HRESULT hr = d->QueryInterface(iid, ppv);
  d->Release();
  return hr;
}

// The DMO wrapper makes a media object by class id from the builtin registry, and an unregistered
// id gives REGDB_E_CLASSNOTREG. Source frames 0 to 2 arrive as 2000 to 2002 with their timestamps
// kept, so frame 1 starts at kFrameTime.
TEST_F(GraphTest, DmoWrapperCarriesARegisteredMediaObject) {
  RegisterBuiltinClass(CLSID_TestDmo, &CreateTestDmo);
  ComPtr<IBaseFilter> wrapper;
  ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             wrapper.ReceiveVoid()),
            S_OK);
  ComPtr<IDMOWrapperFilter> init;
  ASSERT_EQ(wrapper.As(IID_IDMOWrapperFilter, &init), S_OK);
  const CLSID unknown{0x22222222, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(init->Init(unknown, GUID_NULL), REGDB_E_CLASSNOTREG);
  ASSERT_EQ(init->Init(CLSID_TestDmo, GUID_NULL), S_OK);
  source = ComPtr<IBaseFilter>::Attach(TestSource::Create(3));
  renderer = TestRenderer::Create(rendererFilter.Receive());
  graph->AddFilter(source.Get(), "Source");
  graph->AddFilter(wrapper.Get(), "DMO");
  graph->AddFilter(rendererFilter.Get(), "Renderer");
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(source.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> din = ComPtr<IPin>::Attach(FindFilterPin(wrapper.Get(), PINDIR_INPUT, false, true));
  ComPtr<IPin> dout = ComPtr<IPin>::Attach(FindFilterPin(wrapper.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> rin = ComPtr<IPin>::Attach(FindFilterPin(rendererFilter.Get(), PINDIR_INPUT, false, true));
  ASSERT_EQ(graph->ConnectDirect(out.Get(), din.Get(), nullptr), S_OK);
  ASSERT_EQ(graph->ConnectDirect(dout.Get(), rin.Get(), nullptr), S_OK);
  control->Run();
  clock->Advance(100000 + 2 * kFrameTime);
  ASSERT_TRUE(WaitFor([&] { return renderer->Frames().size() == 3; }));
  EXPECT_EQ(renderer->Frames()[0].frame, 2000);
  EXPECT_EQ(renderer->Frames()[2].frame, 2002);
  EXPECT_EQ(renderer->Frames()[1].sample_start, kFrameTime);
  LONG code;
  EXPECT_EQ(events->WaitForCompletion(2000, &code), S_OK);
  // A null factory takes the class out of the builtin registry again.
  RegisterBuiltinClass(CLSID_TestDmo, nullptr);
}

}  // namespace

namespace {

// A shared library writes its class into a scratch registry through DllRegisterServer, and
// CoCreateInstance then creates the class by id alone. At MERIT_DO_NOT_USE it matches a zero-merit
// query but never one above that merit. After DllUnregisterServer, creation fails with
// REGDB_E_CLASSNOTREG.
TEST(FilterModule, RegistersItselfAndIsCreatedThroughTheRegistryAndItsFactory) {
  std::string dir = ::testing::TempDir() + "graph-module-registry-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  setenv("SUITE_REGISTRY_DIR", dir.c_str(), 1);
  const CLSID kClsid{0x33333333, 5, 5, {5, 5, 5, 5, 5, 5, 5, 5}};
  ModuleHandle module = LoadLibrary(std::string(SUITE_TEST_BIN_DIR) + "/graph_test_filter_module.so");
  ASSERT_NE(module, nullptr);
  using Fn = HRESULT (*)();
  auto reg = reinterpret_cast<Fn>(GetProcAddress(module, "DllRegisterServer"));
  auto unreg = reinterpret_cast<Fn>(GetProcAddress(module, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(reg(), S_OK);
  // The registry now names the module, so the class can be created without knowing it.
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.ReceiveVoid()), S_OK);
  CLSID got{};
  filter->GetClassID(&got);
  EXPECT_EQ(got, kClsid);
  ComPtr<IPin> in;
  EXPECT_EQ(filter->FindPin("In", in.Receive()), S_OK);
  // Registered with MERIT_DO_NOT_USE: listed for those who ask for it, never picked by Connect.
  bool listed = false;
  // Minimum merit 0 lets the MERIT_DO_NOT_USE registration through.
  for (auto& r : MatchFilters({{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}, {}, 0, false)) listed |= r.clsid == kClsid;
  EXPECT_TRUE(listed);
  for (auto& r : MatchFilters({{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}, {}, MERIT_DO_NOT_USE + 1, false))
    EXPECT_NE(r.clsid, kClsid);
  // The factory refuses classes it does not make.
  auto get = reinterpret_cast<DllGetClassObjectFn>(GetProcAddress(module, "DllGetClassObject"));
  void* factory = nullptr;
  // The class factory entry point refuses any class id other than its own.
  EXPECT_EQ(get(CLSID_TestRenderer, IID_IClassFactory, &factory), CLASS_E_CLASSNOTAVAILABLE);
  // The filter is released before the module unregisters its class.
  filter.Reset();
  ASSERT_EQ(unreg(), S_OK);
  ComPtr<IBaseFilter> gone;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, gone.ReceiveVoid()),
            REGDB_E_CLASSNOTREG);
  unsetenv("SUITE_REGISTRY_DIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
