// A media file is outside input: whatever bytes it holds, opening it through the async reader
// and the splitter, decoding every stream and playing it to the end must finish with a result
// (a refused connection, an error event or the end of the streams), never a crash or a hang.
// The filter mapper's pin text comes from the registry store, which a person may edit.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz/FuzzWorkDir.h"
#include "platform/graph/basefilter.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/mapper.h"

using namespace platform;

namespace {

ComPtr<IBaseFilter> Make(REFCLSID clsid) {
  ComPtr<IBaseFilter> f;
  CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.ReceiveVoid());
  return f;
}

void Play(const std::string& path) {
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReceiveVoid())))
    return;
  ComPtr<IMediaFilter> mf;
  graph.As(IID_IMediaFilter, &mf);
  mf->SetSyncSource(nullptr);  // as fast as the filters go
  ComPtr<IBaseFilter> reader = Make(CLSID_AsyncReader), splitter = Make(CLSID_MediaSplitter);
  ComPtr<IFileSourceFilter> load;
  reader.As(IID_IFileSourceFilter, &load);
  if (!load || FAILED(load->Load(path.c_str(), nullptr))) return;
  graph->AddFilter(reader.Get(), "Reader");
  graph->AddFilter(splitter.Get(), "Splitter");
  ComPtr<IPin> out = ComPtr<IPin>::Attach(FindFilterPin(reader.Get(), PINDIR_OUTPUT, false, true));
  ComPtr<IPin> in = ComPtr<IPin>::Attach(FindFilterPin(splitter.Get(), PINDIR_INPUT, false, true));
  if (!out || !in || FAILED(graph->ConnectDirect(out.Get(), in.Get(), nullptr))) return;
  for (;;) {
    ComPtr<IPin> stream = ComPtr<IPin>::Attach(FindFilterPin(splitter.Get(), PINDIR_OUTPUT, false, true));
    if (!stream) break;
    CMediaType mt;
    IEnumMediaTypes* e = nullptr;
    AM_MEDIA_TYPE* first = nullptr;
    if (SUCCEEDED(stream->EnumMediaTypes(&e)) && e) {
      if (e->Next(1, &first, nullptr) == S_OK) {
        mt = *first;
        DeleteMediaType(first);
      }
      e->Release();
    }
    ComPtr<IBaseFilter> decoder = Make(mt.majortype == MEDIATYPE_Video ? CLSID_VideoDecoder : CLSID_AudioDecoder);
    ComPtr<IBaseFilter> sink = Make(CLSID_NullRenderer);
    graph->AddFilter(decoder.Get(), nullptr);
    graph->AddFilter(sink.Get(), nullptr);
    ComPtr<IPin> decIn = ComPtr<IPin>::Attach(FindFilterPin(decoder.Get(), PINDIR_INPUT, false, true));
    ComPtr<IPin> sinkIn = ComPtr<IPin>::Attach(FindFilterPin(sink.Get(), PINDIR_INPUT, false, true));
    if (SUCCEEDED(graph->ConnectDirect(stream.Get(), decIn.Get(), nullptr))) {
      ComPtr<IPin> decOut = ComPtr<IPin>::Attach(FindFilterPin(decoder.Get(), PINDIR_OUTPUT, false, true));
      graph->ConnectDirect(decOut.Get(), sinkIn.Get(), nullptr);
    } else if (FAILED(graph->ConnectDirect(stream.Get(), sinkIn.Get(), nullptr))) {
      break;
    }
  }
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph.As(IID_IMediaControl, &control);
  graph.As(IID_IMediaEvent, &events);
  if (SUCCEEDED(control->Run())) {
    LONG code;
    events->WaitForCompletion(3000, &code);
  }
  control->Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512 * 1024) return 0;
  std::vector<FilterPinRegistration> pins;
  DecodePins(std::string(reinterpret_cast<const char*>(data), size), &pins);
  const std::string path = FuzzWorkDir("graph_media") + "/input";
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Play(path);
  return 0;
}
