/*
 * Registers the system filters. Add registers a factory as a built-in class and also hands the
 * filter mapper a FilterRegistration with the same class id, a name, a merit and per-pin type
 * pairs, which Pin builds. RegisterSystemFilters registers the async reader, the DMO wrapper and
 * the ASF writer as classes only, then the mapped splitter, decoders, converter and renderers. It
 * then registers the audio renderer devices, the V4L2 capture devices and the capture property
 * page.
 */
#include "platform/graph/asfwriter.h"
#include "platform/graph/filters/ffmpeg_module.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/mapper.h"

namespace platform {

HRESULT CreateAsyncReader(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateNullRenderer(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateAudioRenderer(IUnknown* outer, REFIID iid, void** ppv);
HRESULT CreateDMOWrapper(IUnknown* outer, REFIID iid, void** ppv);
void RegisterAudioRendererDevices();
void RegisterVideoCaptureDevices();
void RegisterVideoProcAmpPage();

namespace {

// Each pair is a major type and a subtype for one pin; output and rendered are copied as given.
FilterPinRegistration Pin(bool output, bool rendered, std::vector<std::pair<GUID, GUID>> types) {
  FilterPinRegistration p;
  p.output = output;
  p.rendered = rendered;
  p.types = std::move(types);
  return p;
}

// The same class id keys both the built-in factory and the mapper entry, so whatever the mapper
// picks can be created by that id.
void Add(REFCLSID clsid, const char* name, DWORD merit, std::vector<FilterPinRegistration> pins,
         BuiltinCreateFn create) {
  RegisterBuiltinClass(clsid, create);
  FilterRegistration reg;
  reg.clsid = clsid;
  reg.name = name;
  reg.merit = merit;
  reg.pins = std::move(pins);
  RegisterSystemFilter(reg);
}

}  // namespace

void RegisterSystemFilters() {
  RegisterBuiltinClass(CLSID_AsyncReader, &CreateAsyncReader);
  RegisterBuiltinClass(CLSID_DMOWrapperFilter, &CreateDMOWrapper);
  // Only made by name: its pins come from a profile, so it is never picked to render a pin.
  RegisterBuiltinClass(CLSID_WMAsfWriter, &CreateAsfWriter);
  // The splitter's output pin lists video and audio with GUID_NULL subtypes, since its real types
  // come from the opened file.
  Add(CLSID_MediaSplitter, "Media Splitter", MERIT_NORMAL,
      {Pin(false, false, {{MEDIATYPE_Stream, GUID_NULL}}),
       Pin(true, false, {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}})},
      &CreateMediaSplitter);
  Add(CLSID_VideoDecoder, "Video Decoder", MERIT_NORMAL,
      {Pin(false, false, {{MEDIATYPE_Video, GUID_NULL}}),
       Pin(true, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
                         {MEDIATYPE_Video, MEDIASUBTYPE_I420}})},
      &CreateVideoDecoder);
  // Output types shared by the MJPEG decompressor, the AVI decompressor and the colour converter.
  const std::vector<std::pair<GUID, GUID>> kVideoOut = {
      {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, MEDIASUBTYPE_I420}};
  Add(CLSID_MjpegDec, "MJPEG Decompressor", MERIT_NORMAL,
      {Pin(false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_MJPG}}), Pin(true, false, kVideoOut)},
      &CreateMjpegDecompressor);
  // Merit sits just below MERIT_NORMAL, so this entry ranks under the filters registered at
  // MERIT_NORMAL.
  Add(CLSID_AVIDec, "AVI Decompressor", MERIT_NORMAL - 0x10,
      {Pin(false, false, {{MEDIATYPE_Video, GUID_NULL}}), Pin(true, false, kVideoOut)}, &CreateAviDecompressor);
  // MERIT_UNLIKELY ranks the converter under every decoder above.
  Add(CLSID_Colour, "Color Space Converter", MERIT_UNLIKELY,
      {Pin(false, false, {{MEDIATYPE_Video, GUID_NULL}}), Pin(true, false, kVideoOut)}, &CreateColourConverter);
  Add(CLSID_AudioDecoder, "Audio Decoder", MERIT_NORMAL,
      {Pin(false, false, {{MEDIATYPE_Audio, GUID_NULL}}), Pin(true, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}})},
      &CreateAudioDecoder);
  // MERIT_PREFERRED is the highest merit given here; its single input is a rendered PCM audio pin.
  Add(CLSID_DSoundRender, "Default DirectSound Device", MERIT_PREFERRED,
      {Pin(false, true, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}})}, &CreateAudioRenderer);
  // MERIT_DO_NOT_USE keeps the null renderer in the mapper's table at the lowest merit while it
  // stays creatable by class id.
  Add(CLSID_NullRenderer, "Null Renderer", MERIT_DO_NOT_USE, {Pin(false, true, {{GUID_NULL, GUID_NULL}})},
      &CreateNullRenderer);
  RegisterAudioRendererDevices();
  RegisterVideoCaptureDevices();
  RegisterVideoProcAmpPage();
}

}  // namespace platform
