// The filter graph manager (CLSID_FilterGraph): IGraphBuilder, IMediaControl, IMediaEventEx,
// IMediaSeeking, IBasicAudio, IMediaFilter (SetSyncSource: a clock of the caller's choice, or
// none), IMediaEventSink (for its filters).
//
// State changes go to the filters downstream first (renderers before sources). Run from
// stopped pauses first; the stream starts 10 ms after Run on the graph clock, and a Run after
// Pause continues the stream time where it stopped. The clock is chosen when the graph leaves
// the stopped state, unless one was set: the first renderer that is a clock (the audio
// renderer), else the system clock.
//
// Seeking goes to every renderer (each passes it upstream; a splitter acts on one of its
// pins). While running the graph pauses, seeks and runs again with the stream time restarted
// at 0; the current position is the last seek position plus the stream time. Stop keeps the
// position: the sources are told to start from there, so Run resumes where Stop happened.
//
// Events: filters' events are queued in arrival order; EC_COMPLETE from the renderers is held
// until every renderer has sent one (since the graph left stopped, or the last seek) and then
// queued once.
#pragma once

#include "platform/graph/interfaces.h"

namespace platform {

HRESULT CreateFilterGraph(IUnknown* outer, REFIID iid, void** ppv);

}  // namespace platform
