/*
 * Helpers over the platform's filter-graph interfaces: pick a pin by direction, major type and
 * connection state, connect an output pin to the first input of a filter that accepts it, splice a
 * transform filter into an existing connection, empty a graph, and test whether all of a filter's
 * pins are connected. Pins and enumerators obtained inside are held in ComPtr so they are released
 * on every return path. GetOnePin alone hands a raw reference back, which callers wrap with
 * ComPtr::Attach.
 */
#include "engine/player/DShowUtils.h"

#include "platform/com/combase.h"
#include "platform/graph/mediatype.h"

using namespace platform;

namespace UDShowUtils {
namespace {

// True when the pin's media type has the given major type. The block filled by ConnectionMediaType
// is freed in place, while each enumerated type is deleted whole.
bool OffersMajor(IPin* pin, const GUID& major) {
  // A connected pin is judged by its connection; an unconnected one by what it offers.
  AM_MEDIA_TYPE mt{};
  if (pin->ConnectionMediaType(&mt) == S_OK) {
    bool match = mt.majortype == major;
    FreeMediaType(mt);
    return match;
  }
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(types.Receive())) || !types) return false;
  AM_MEDIA_TYPE* t = nullptr;
  // Stops at the first enumerated type whose major type matches, so an empty enumeration yields
  // false.
  while (types->Next(1, &t, nullptr) == S_OK) {
    bool match = t->majortype == major;
    DeleteMediaType(t);
    if (match) return true;
  }
  return false;
}

}  // namespace

IPin* GetOnePin(IBaseFilter* filter, PIN_DIRECTION dir, const GUID* major, bool connected) {
  if (!filter) return nullptr;
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.Receive())) || !pins) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    ComPtr<IPin> peer;
    // The checks short-circuit: a failed direction query rejects the pin, and the connection test
    // runs only when connected is true.
    bool ok = SUCCEEDED(pin->QueryDirection(&d)) && d == dir && (!major || OffersMajor(pin, *major)) &&
              (!connected || pin->ConnectedTo(peer.Receive()) == S_OK);
    // A matching pin keeps the reference Next gave it, so the caller must release it. Every
    // rejected pin is released here.
    if (ok) return pin;
    pin->Release();
  }
  return nullptr;
}

bool TryConnect(IPin* out, IGraphBuilder* graph, IBaseFilter* downstream) {
  if (!out || !graph || !downstream) return false;
  ComPtr<IEnumPins> pins;
  if (FAILED(downstream->EnumPins(pins.Receive())) || !pins) return false;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
    PIN_DIRECTION d;
    // Output pins of downstream are skipped. A failed Connect moves on to the next input, and
    // Connect may add intermediate filters to make the link.
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == PINDIR_INPUT && SUCCEEDED(graph->Connect(out, pin.Get()))) return true;
  }
  return false;
}

bool InsertTransFilter(IBaseFilter* transform, IBaseFilter* downstream, IGraphBuilder* graph) {
  if (!transform || !downstream || !graph) return false;
  ComPtr<IPin> tin = ComPtr<IPin>::Attach(GetOnePin(transform, PINDIR_INPUT, nullptr, false));
  ComPtr<IPin> tout = ComPtr<IPin>::Attach(GetOnePin(transform, PINDIR_OUTPUT, nullptr, false));
  ComPtr<IPin> din = ComPtr<IPin>::Attach(GetOnePin(downstream, PINDIR_INPUT, nullptr, true));
  if (!tin || !tout || !din) return false;
  ComPtr<IPin> upstream;
  // The pin now feeding din is needed so both ends of the old connection can be rewired.
  if (din->ConnectedTo(upstream.Receive()) != S_OK) return false;
  AM_MEDIA_TYPE mt{};
  // The existing type is copied before disconnecting, so both new links carry exactly what the old
  // one did.
  if (FAILED(din->ConnectionMediaType(&mt))) return false;
  graph->Disconnect(din.Get());
  graph->Disconnect(upstream.Get());
  // The second link is tried only if the first succeeded. mt is freed on both outcomes.
  bool ok = SUCCEEDED(graph->ConnectDirect(upstream.Get(), tin.Get(), &mt)) &&
            SUCCEEDED(graph->ConnectDirect(tout.Get(), din.Get(), &mt));
  FreeMediaType(mt);
  return ok;
}

void RemoveAllFilters(IGraphBuilder* graph) {
  for (;;) {
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Receive())) || !filters) return;
    ComPtr<IBaseFilter> f;
    if (filters->Next(1, f.Receive(), nullptr) != S_OK) return;
    // The enumerator is dropped before RemoveFilter, and a fresh one is taken each pass. The loop
    // ends when the graph is empty or any step fails.
    filters.Reset();
    if (FAILED(graph->RemoveFilter(f.Get()))) return;
  }
}

bool AllPinsConnected(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(pins.Receive())) || !pins) return false;
  ComPtr<IPin> pin;
  // Stays false for a filter with no pins. The first unconnected pin ends the scan with false.
  bool any = false;
  while (pins->Next(1, pin.Receive(), nullptr) == S_OK) {
    ComPtr<IPin> peer;
    if (pin->ConnectedTo(peer.Receive()) != S_OK) return false;
    any = true;
  }
  return any;
}

}  // namespace UDShowUtils
