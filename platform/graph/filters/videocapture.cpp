// The video capture filter: one output pin "Capture" (pin category capture) on a V4L2 device
// behind IV4l2Device.
//
// Formats: every discrete frame size of every supported pixel format (YUYV → YUY2, UYVY,
// MJPEG → MJPG, YUV420 → I420, NV12, BGR24 → RGB24), each with its first frame interval, as
// VIDEOINFOHEADER types (YUV with positive heights, rows top-down as camera YUV is; RGB24 with a
// negative height, rows top-down as the device gives them) and 128-byte capability records
// through IAMStreamConfig. SetFormat picks one for the next connection (the pin then offers
// only it); the first is used otherwise.
//
// Streaming: pausing from stopped sets the format on the device, maps its buffers and starts
// streaming; the pin's thread delivers each captured frame while the graph runs, stamped with
// the stream time at capture, and drops frames while paused (a live source cannot cue: the
// filter answers VFW_S_CANT_CUE in pause). A device that fails while streaming sends
// EC_DEVICE_LOST and the pin stops delivering.
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/graph/capture/devicenotify.h"
#include "platform/graph/capture/v4l2device.h"
#include "platform/graph/devenum.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/source.h"

namespace platform {
namespace {

// One offered format: its media type, its capability record and the V4L2 pixel format it maps back
// to when streaming opens.
struct Capability {
  CMediaType mt;
  VIDEO_STREAM_CONFIG_CAPS caps{};
  uint32_t pixelformat = 0;
};

// Maps a V4L2 pixel format to a subtype and a bit count for its VIDEOINFOHEADER; it returns false
// for formats that are not offered, and MJPEG reports 24 bits.
bool SubtypeFor(uint32_t pixelformat, GUID* subtype, WORD* bits) {
  switch (pixelformat) {
    case V4L2_PIX_FMT_YUYV:
      *subtype = MEDIASUBTYPE_YUY2;
      *bits = 16;
      return true;
    case V4L2_PIX_FMT_UYVY:
      *subtype = MEDIASUBTYPE_UYVY;
      *bits = 16;
      return true;
    case V4L2_PIX_FMT_MJPEG:
      *subtype = MEDIASUBTYPE_MJPG;
      *bits = 24;
      return true;
    case V4L2_PIX_FMT_YUV420:
      *subtype = MEDIASUBTYPE_I420;
      *bits = 12;
      return true;
    case V4L2_PIX_FMT_NV12:
      *subtype = MEDIASUBTYPE_NV12;
      *bits = 12;
      return true;
    case V4L2_PIX_FMT_BGR24:  // bytes B, G, R, rows top-down: RGB24 with a negative height
      *subtype = MEDIASUBTYPE_RGB24;
      *bits = 24;
      return true;
    default:
      return false;
  }
}

class CVideoCapture;

// Lists the device's formats, answers IAMStreamConfig and the capture pin category, and delivers
// from its own loop in place of FillBuffer.
class CCapturePin final : public CSourceStream, public IAMStreamConfig, public IKsPropertySet {
 public:
  CCapturePin(HRESULT* hr, CVideoCapture* filter);
  ~CCapturePin() override { CloseStream(); }
  // Interface calls go through CSourceStream, so the extra interfaces share the pin's identity and
  // reference count.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CSourceStream::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CSourceStream::AddRef(); }
  ULONG Release() override { return CSourceStream::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(iid, ppv);
  }

  // Fills m_caps from the device; the filter's constructor calls it once.
  void Enumerate();

  // Types
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    // Once SetFormat has chosen, only that type is offered, at position 0.
    if (m_chosen >= 0) {
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *mt = m_caps[static_cast<size_t>(m_chosen)].mt;
      return S_OK;
    }
    if (position >= static_cast<int>(m_caps.size())) return VFW_S_NO_MORE_ITEMS;
    *mt = m_caps[static_cast<size_t>(position)].mt;
    return S_OK;
  }
  // A type is accepted when its subtype, width and absolute height match a capability.
  HRESULT CheckMediaType(const CMediaType* mt) override { return FindCap(*mt) >= 0 ? S_OK : E_FAIL; }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    const BITMAPINFOHEADER* bih = VideoBitmapHeader(m_mt);
    if (!bih) return E_UNEXPECTED;
    ALLOCATOR_PROPERTIES want = *request, got{};
    // At least three buffers are requested.
    want.cBuffers = std::max<LONG>(want.cBuffers, 3);
    // biSizeImage is used when set, otherwise the size computed from the header.
    LONG size = static_cast<LONG>(bih->biSizeImage ? bih->biSizeImage : GetBitmapSize(*bih));
    // MJPEG frames vary in size, so 2 bytes per pixel are reserved: 1280 x 720 gives 1,843,200
    // bytes.
    if (m_mt.subtype == MEDIASUBTYPE_MJPG) size = bih->biWidth * std::abs(bih->biHeight) * 2;
    want.cbBuffer = std::max<LONG>(want.cbBuffer, size);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    return alloc->SetProperties(&want, &got);
  }
  HRESULT FillBuffer(IMediaSample*) override { return E_UNEXPECTED; }  // the loop below delivers

  HRESULT Active() override;
  HRESULT Inactive() override;

  // IAMStreamConfig
  HRESULT SetFormat(AM_MEDIA_TYPE* mt) override {
    if (!mt) return E_POINTER;
    CAutoLock l(*m_pLock);
    int i = FindCap(*mt);
    if (i < 0) return VFW_E_INVALIDMEDIATYPE;
    // The choice can change only while unconnected or stopped, and it takes effect through
    // GetMediaType at the next connection.
    if (IsConnected() && !IsStopped()) return VFW_E_NOT_STOPPED;
    m_chosen = i;
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** mt) override {
    if (!mt) return E_POINTER;
    CAutoLock l(*m_pLock);
    if (m_caps.empty()) return E_FAIL;
    // When connected, this is the connection's type; otherwise it is the chosen type, or the first
    // when none is chosen.
    const CMediaType& t = IsConnected() ? m_mt : m_caps[static_cast<size_t>(std::max(m_chosen, 0))].mt;
    *mt = CreateMediaType(&t);
    return *mt ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int* count, int* size) override {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(m_caps.size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** mt, BYTE* caps) override {
    if (!mt || !caps) return E_POINTER;
    // An index out of range gives S_FALSE and leaves both outputs untouched.
    if (index < 0 || index >= static_cast<int>(m_caps.size())) return S_FALSE;
    *mt = CreateMediaType(&m_caps[static_cast<size_t>(index)].mt);
    if (!*mt) return E_OUTOFMEMORY;
    std::memcpy(caps, &m_caps[static_cast<size_t>(index)].caps, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }

  // IKsPropertySet: the pin category.
  HRESULT Set(REFGUID, DWORD, void*, DWORD, void*, DWORD) override { return E_NOTIMPL; }
  HRESULT Get(REFGUID set, DWORD id, void*, DWORD, void* data, DWORD data_len, DWORD* returned) override {
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // A size query alone, with data null, is answered with the size needed.
    if (!data && !returned) return E_POINTER;
    if (returned) *returned = sizeof(GUID);
    if (!data) return S_OK;
    // A buffer smaller than a GUID fails.
    if (data_len < sizeof(GUID)) return E_UNEXPECTED;
    std::memcpy(data, &PIN_CATEGORY_CAPTURE, sizeof(GUID));
    return S_OK;
  }
  HRESULT QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (set != AMPROPSETID_Pin || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    // Only Get is reported as supported.
    if (support) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

 protected:
  HRESULT DoBufferProcessingLoop() override;

 private:
  // Frame interval and the sign of the height play no part, so a top-down RGB24 capability also
  // matches a bottom-up request of the same size; the first match wins, and -1 means none.
  int FindCap(const AM_MEDIA_TYPE& mt) {
    const BITMAPINFOHEADER* want = VideoBitmapHeader(mt);
    if (mt.majortype != MEDIATYPE_Video || !want) return -1;
    for (size_t i = 0; i < m_caps.size(); ++i) {
      const BITMAPINFOHEADER* have = VideoBitmapHeader(m_caps[i].mt);
      if (m_caps[i].mt.subtype == mt.subtype && have->biWidth == want->biWidth &&
          std::abs(have->biHeight) == std::abs(want->biHeight))
        return static_cast<int>(i);
    }
    return -1;
  }
  bool OpenStream();
  void CloseStream();

  CVideoCapture* m_capture;
  std::vector<Capability> m_caps;
  // -1 means no format was chosen, and the first capability is then the default.
  int m_chosen = -1;
  struct Mapped {
    void* address;
    size_t length;
  };
  // The buffers OpenStream mapped, in V4L2 buffer index order; the capture loop reads a frame
  // through its index.
  std::vector<Mapped> m_buffers;
  // True after STREAMON succeeded, so CloseStream sends STREAMOFF only then.
  bool m_streaming = false;
};

// The device control behind each picture property, and the control that switches it to
// automatic (0 when it has none).
struct ProcAmpControl {
  uint32_t value;
  uint32_t automatic;
};
bool ProcAmpControlOf(LONG property, ProcAmpControl* out) {
  // Indexed by the IAMVideoProcAmp property number, from brightness at 0 to gain at 9.
  static const ProcAmpControl kTable[] = {
      {V4L2_CID_BRIGHTNESS, 0}, {V4L2_CID_CONTRAST, 0}, {V4L2_CID_HUE, V4L2_CID_HUE_AUTO},
      {V4L2_CID_SATURATION, 0}, {V4L2_CID_SHARPNESS, 0}, {V4L2_CID_GAMMA, 0},
      {0, 0},  // colour enable: no V4L2 counterpart
      {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE}, {V4L2_CID_BACKLIGHT_COMPENSATION, 0},
      {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN}};
  // A property out of range, or the entry with no control (colour enable), is unsupported.
  if (property < 0 || property >= static_cast<LONG>(std::size(kTable)) || kTable[property].value == 0) return false;
  *out = kTable[property];
  return true;
}

class CVideoCapture final : public CSource,
                            public ISpecifyPropertyPages,
                            public ICaptureDeviceControls,
                            public IAMVideoProcAmp {
 public:
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (iid == IID_ICaptureDeviceControls) return GetInterface(static_cast<ICaptureDeviceControls*>(this), ppv);
    if (iid == IID_IAMVideoProcAmp) return GetInterface(static_cast<IAMVideoProcAmp*>(this), ppv);
    return CSource::NonDelegatingQueryInterface(iid, ppv);
  }

  // ISpecifyPropertyPages: the control page, for every device.
  HRESULT GetPages(CAUUID* pages) override {
    if (!pages) return E_POINTER;
    // The caller frees pElems with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_VideoProcAmpPropertyPage;
    return S_OK;
  }

  // ICaptureDeviceControls
  HRESULT GetControls(std::vector<VideoControl>* controls) override {
    if (!controls) return E_POINTER;
    // Without a device there are no controls.
    if (!m_device) return E_FAIL;
    *controls = QueryVideoControls(*m_device);
    return S_OK;
  }
  HRESULT GetControl(uint32_t id, int32_t* value) override {
    if (!value) return E_POINTER;
    return m_device && GetVideoControl(*m_device, id, value) ? S_OK : E_FAIL;
  }
  HRESULT SetControl(uint32_t id, int32_t value, int32_t* stored) override {
    if (!m_device || !SetVideoControl(*m_device, id, value)) return E_FAIL;
    // If reading the value back fails, the requested value is reported as stored.
    if (stored && !GetVideoControl(*m_device, id, stored)) *stored = value;
    return S_OK;
  }

  CVideoCapture(IUnknown* outer, std::unique_ptr<IV4l2Device> device, std::string name)
      : CSource("Video Capture", outer, CLSID_VideoCapture), m_device(std::move(device)), m_name(std::move(name)) {
    HRESULT hr = S_OK;
    m_pin = new CCapturePin(&hr, this);
    // Formats are enumerated once, here, and the list stays as read for the filter's life.
    m_pin->Enumerate();
  }
  // The pin closes its stream on the device when it goes: that must happen while this object and
  // its device still exist, not later in the base class's destructor.
  ~CVideoCapture() override { delete m_pin; }
  HRESULT GetState(DWORD ms, FILTER_STATE* state) override {
    HRESULT hr = CSource::GetState(ms, state);
    // In pause, VFW_S_CANT_CUE tells the graph not to wait for data that a live source will not
    // send.
    return (SUCCEEDED(hr) && *state == State_Paused) ? VFW_S_CANT_CUE : hr;
  }
  // IAMVideoProcAmp, on the device's controls.
  HRESULT GetRange(LONG property, LONG* min, LONG* max, LONG* step, LONG* default_value, LONG* caps_flags) override {
    if (!min || !max || !step || !default_value || !caps_flags) return E_POINTER;
    const VideoControl* c = nullptr;
    ProcAmpControl pc{};
    // Unsupported when the property has no V4L2 control or the device lacks that control.
    if (!ProcAmpControlOf(property, &pc) || !(c = Find(pc.value))) return E_PROP_ID_UNSUPPORTED;
    *min = c->minimum;
    *max = c->maximum;
    *step = c->step;
    *default_value = c->default_value;
    *caps_flags = VideoProcAmp_Flags_Manual | (pc.automatic && Find(pc.automatic) ? VideoProcAmp_Flags_Auto : 0);
    return S_OK;
  }
  HRESULT Set(LONG property, LONG value, LONG flags) override {
    ProcAmpControl pc{};
    const VideoControl* c = ProcAmpControlOf(property, &pc) ? Find(pc.value) : nullptr;
    if (!c) return E_PROP_ID_UNSUPPORTED;
    const bool automatic = (flags & VideoProcAmp_Flags_Auto) != 0;
    // With an auto control, it is set to match the flag, and auto mode returns without writing the
    // value; without one, a request for auto is invalid.
    if (pc.automatic && Find(pc.automatic)) {
      if (!SetVideoControl(*m_device, pc.automatic, automatic ? 1 : 0)) return E_FAIL;
      if (automatic) return S_OK;
    } else if (automatic) {
      return E_INVALIDARG;
    }
    // Manual values outside the device's range are refused, not clamped.
    if (value < c->minimum || value > c->maximum) return E_INVALIDARG;
    return SetVideoControl(*m_device, pc.value, value) ? S_OK : E_FAIL;
  }
  HRESULT Get(LONG property, LONG* value, LONG* flags) override {
    if (!value || !flags) return E_POINTER;
    ProcAmpControl pc{};
    if (!ProcAmpControlOf(property, &pc) || !Find(pc.value)) return E_PROP_ID_UNSUPPORTED;
    int32_t v = 0, a = 0;
    if (!GetVideoControl(*m_device, pc.value, &v)) return E_FAIL;
    *value = v;
    *flags = pc.automatic && GetVideoControl(*m_device, pc.automatic, &a) && a ? VideoProcAmp_Flags_Auto
                                                                                : VideoProcAmp_Flags_Manual;
    return S_OK;
  }

  IV4l2Device* Device() { return m_device.get(); }
  // The capture loop delivers only while this is true, and drops frames otherwise.
  bool IsRunning() const { return m_State == State_Running; }

 private:
  // The device's control of that id (the list is read once: controls do not come and go).
  const VideoControl* Find(uint32_t id) {
    if (!m_device) return nullptr;
    // The list is read on first use and kept.
    if (!m_controls_read) {
      m_controls = QueryVideoControls(*m_device);
      m_controls_read = true;
    }
    for (const VideoControl& c : m_controls)
      if (c.id == id) return &c;
    return nullptr;
  }

  std::unique_ptr<IV4l2Device> m_device;
  std::vector<VideoControl> m_controls;
  bool m_controls_read = false;
  std::string m_name;
  // Owned by this filter and deleted in its destructor.
  CCapturePin* m_pin;
};

CCapturePin::CCapturePin(HRESULT* hr, CVideoCapture* filter)
    : CSourceStream("CCapturePin", hr, filter, "Capture"), m_capture(filter) {}

// Each pixel format the device lists and SubtypeFor knows contributes every discrete frame size,
// each with the first interval the device lists, as one capability.
void CCapturePin::Enumerate() {
  IV4l2Device* dev = m_capture->Device();
  if (!dev) return;
  for (uint32_t fi = 0;; ++fi) {
    v4l2_fmtdesc desc{};
    desc.index = fi;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // ENUM_FMT fails past the last index, which ends the list.
    if (dev->Ioctl(VIDIOC_ENUM_FMT, &desc) != 0) break;
    GUID subtype;
    WORD bits;
    if (!SubtypeFor(desc.pixelformat, &subtype, &bits)) continue;
    for (uint32_t si = 0;; ++si) {
      v4l2_frmsizeenum size{};
      size.index = si;
      size.pixel_format = desc.pixelformat;
      // A stepwise or continuous size ends the inner loop, so only discrete sizes are offered.
      if (dev->Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) != 0 || size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
      v4l2_frmivalenum ival{};
      ival.pixel_format = desc.pixelformat;
      ival.width = size.discrete.width;
      ival.height = size.discrete.height;
      // 30 frames per second is assumed when no discrete interval with a nonzero denominator is
      // listed.
      REFERENCE_TIME avg = kUnitsPerSecond / 30;
      if (dev->Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0 && ival.type == V4L2_FRMIVAL_TYPE_DISCRETE &&
          ival.discrete.denominator)
        avg = kUnitsPerSecond * ival.discrete.numerator / ival.discrete.denominator;
      Capability cap;
      LONG w = static_cast<LONG>(size.discrete.width), h = static_cast<LONG>(size.discrete.height);
      bool top_down_rgb = desc.pixelformat == V4L2_PIX_FMT_BGR24;
      // BGR24 gets a negative height and BI_RGB; other formats use the first 32 bits of their
      // subtype, its FOURCC, as the compression.
      cap.mt = MakeVideoInfoType(subtype, w, top_down_rgb ? -h : h, bits, top_down_rgb ? BI_RGB : subtype.Data1, avg);
      if (subtype == MEDIASUBTYPE_MJPG) {
        // MJPEG samples vary in size, and no sample depends on an earlier one.
        cap.mt.SetVariableSize();
        cap.mt.SetTemporalCompression(FALSE);
      }
      cap.pixelformat = desc.pixelformat;
      cap.caps.guid = FORMAT_VideoInfo;
      // Each capability is one fixed size, with no cropping or scaling and a single frame
      // interval.
      cap.caps.InputSize = {w, h};
      cap.caps.MinCroppingSize = cap.caps.MaxCroppingSize = {w, h};
      cap.caps.MinOutputSize = cap.caps.MaxOutputSize = {w, h};
      cap.caps.CropGranularityX = cap.caps.CropGranularityY = 1;
      cap.caps.OutputGranularityX = cap.caps.OutputGranularityY = 1;
      cap.caps.MinFrameInterval = cap.caps.MaxFrameInterval = avg;
      // Bits per second at that rate, capped at INT32_MAX: 640 x 480 YUY2 at about 30 frames per
      // second gives about 147,456,000.
      LONG bps = static_cast<LONG>(std::min<int64_t>(INT32_MAX, static_cast<int64_t>(w) * h * bits * kUnitsPerSecond / avg));
      cap.caps.MinBitsPerSecond = cap.caps.MaxBitsPerSecond = bps;
      m_caps.push_back(std::move(cap));
    }
  }
}

bool CCapturePin::OpenStream() {
  IV4l2Device* dev = m_capture->Device();
  // The connected type picks the capability, which supplies the pixel format to set.
  int i = FindCap(m_mt);
  if (!dev || i < 0) return false;
  const Capability& cap = m_caps[static_cast<size_t>(i)];
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(cap.mt);
  v4l2_format fmt{};
  fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  fmt.fmt.pix.pixelformat = cap.pixelformat;
  fmt.fmt.pix.width = static_cast<uint32_t>(bih->biWidth);
  fmt.fmt.pix.height = static_cast<uint32_t>(std::abs(bih->biHeight));
  fmt.fmt.pix.field = V4L2_FIELD_NONE;
  // The driver may adjust the request; a different pixel format or width refuses to stream.
  if (dev->Ioctl(VIDIOC_S_FMT, &fmt) != 0 || fmt.fmt.pix.pixelformat != cap.pixelformat ||
      fmt.fmt.pix.width != static_cast<uint32_t>(bih->biWidth))
    return false;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // The interval goes from 100 ns units to ten-thousandths of a second: 333,333 becomes 333/10000
  // s.
  parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(cap.caps.MinFrameInterval / 1000);
  parm.parm.capture.timeperframe.denominator = 10000;
  dev->Ioctl(VIDIOC_S_PARM, &parm);  // a device that keeps its own rate is fine
  v4l2_requestbuffers req{};
  // Four mmap buffers are requested, and the driver may grant a different count, which the loop
  // follows.
  req.count = 4;
  req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  req.memory = V4L2_MEMORY_MMAP;
  if (dev->Ioctl(VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
  for (uint32_t b = 0; b < req.count; ++b) {
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    buf.index = b;
    if (dev->Ioctl(VIDIOC_QUERYBUF, &buf) != 0) return false;
    void* p = dev->Mmap(buf.length, static_cast<off_t>(buf.m.offset));
    if (p == MAP_FAILED) return false;
    m_buffers.push_back(Mapped{p, buf.length});
    // Each buffer is queued to the driver as soon as it is mapped.
    if (dev->Ioctl(VIDIOC_QBUF, &buf) != 0) return false;
  }
  v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (dev->Ioctl(VIDIOC_STREAMON, &type) != 0) return false;
  m_streaming = true;
  return true;
}

// Called from Inactive, after a failed Active and from the destructor, so it also works on a
// partly opened stream.
void CCapturePin::CloseStream() {
  IV4l2Device* dev = m_capture->Device();
  if (!dev) return;
  if (m_streaming) {
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dev->Ioctl(VIDIOC_STREAMOFF, &type);
    m_streaming = false;
  }
  for (auto& m : m_buffers) dev->Munmap(m.address, m.length);
  if (!m_buffers.empty()) {
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    // REQBUFS with a count of 0 releases the driver's buffers after they are unmapped.
    dev->Ioctl(VIDIOC_REQBUFS, &req);
  }
  m_buffers.clear();
}

HRESULT CCapturePin::Active() {
  // An unconnected pin becomes active without touching the device.
  if (IsConnected() && !OpenStream()) {
    CloseStream();
    return VFW_E_RUNTIME_ERROR;
  }
  return CSourceStream::Active();
}

HRESULT CCapturePin::Inactive() {
  // The base stops the pin's thread first, so the loop no longer reads the buffers when they are
  // unmapped.
  HRESULT hr = CSourceStream::Inactive();
  CloseStream();
  return hr;
}

HRESULT CCapturePin::DoBufferProcessingLoop() {
  IV4l2Device* dev = m_capture->Device();
  const BITMAPINFOHEADER* bih = VideoBitmapHeader(m_mt);
  REFERENCE_TIME frame = kUnitsPerSecond / 30;
  // A sample lasts the type's AvgTimePerFrame, at least 1, or 1/30 s when the type carries none.
  if (m_mt.formattype == FORMAT_VideoInfo && m_mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    frame = std::max<REFERENCE_TIME>(1, reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat)->AvgTimePerFrame);
  // Uncompressed frames are cut to the type's image size; MJPEG keeps whatever length the driver
  // wrote.
  bool fixed = m_mt.subtype != MEDIASUBTYPE_MJPG && bih;
  LONG image = fixed ? static_cast<LONG>(GetBitmapSize(*bih)) : 0;
  for (;;) {
    DWORD cmd;
    if (CheckRequest(&cmd)) {
      // Run and pause are acknowledged and capture goes on; whether frames are delivered depends
      // on the filter's state.
      if (cmd == CMD_RUN || cmd == CMD_PAUSE) {
        GetRequest();
        Reply(S_OK);
        continue;
      }
      return S_OK;  // stop or exit: ThreadProc takes it
    }
    // The short poll lets the loop check for commands between frames.
    int ready = dev->Poll(50);
    if (ready < 0) {
      // A poll error is taken as a lost device. The event is sent, the next command is awaited and
      // put back for ThreadProc, and the loop returns.
      m_capture->NotifyEvent(EC_DEVICE_LOST, 0, 0);
      GetRequest();  // wait for the graph to stop us
      PutBackRequest();
      return S_OK;
    }
    // Timeout: go back and check for commands.
    if (ready == 0) continue;
    v4l2_buffer buf{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    // A failed dequeue is retried after the next poll.
    if (dev->Ioctl(VIDIOC_DQBUF, &buf) != 0) continue;
    // Frames captured while paused are dropped: a live source delivers only while running.
    REFERENCE_TIME now = 0;
    if (m_capture->IsRunning() && buf.index < m_buffers.size() && SUCCEEDED(m_capture->StreamTime(&now))) {
      IMediaSample* sample = nullptr;
      // With AM_GBF_NOWAIT, a frame is dropped when no sample is free, rather than stalling
      // capture.
      if (SUCCEEDED(GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT))) {
        BYTE* dst = nullptr;
        sample->GetPointer(&dst);
        LONG n = std::min<LONG>(static_cast<LONG>(buf.bytesused), sample->GetSize());
        if (fixed) n = std::min<LONG>(n, image);
        std::memcpy(dst, m_buffers[buf.index].address, static_cast<size_t>(n));
        sample->SetActualDataLength(n);
        // Stamped at dequeue with the stream time, never negative, and lasting one frame interval.
        REFERENCE_TIME start = std::max<REFERENCE_TIME>(0, now), end = start + frame;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        Deliver(sample);
        sample->Release();
      }
    }
    // Every dequeued buffer goes back to the driver, whether it was delivered or not.
    dev->Ioctl(VIDIOC_QBUF, &buf);
  }
}

// Opens the device through the opener; a missing opener, or a device that does not open, gives
// HRESULT_FILE_NOT_FOUND.
HRESULT CreateCaptureOn(const V4l2Opener& open, const std::string& name, IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::unique_ptr<IV4l2Device> dev = open ? open() : nullptr;
  if (!dev) return HRESULT_FILE_NOT_FOUND;
  return HandOut(new CVideoCapture(outer, std::move(dev), name), outer, iid, ppv);
}

// One moniker per listed V4L2 device, carrying FriendlyName, DevicePath and the capture class id;
// binding it opens the device afresh.
std::vector<IMoniker*> CaptureDevices() {
  std::vector<IMoniker*> out;
  for (VideoDeviceInfo& d : ListVideoDevices()) {
    // The opener and name are copied into the factory, so the moniker does not depend on the
    // device list.
    V4l2Opener open = d.open;
    std::string name = d.friendly_name;
    // The text after the first backslash is the name hot-plug notifications carry.
    out.push_back(CreateDeviceMoniker("@device:v4l2:" + DeviceInterfaceName(d.path),
                                      {{"FriendlyName", d.friendly_name}, {"DevicePath", d.path},
                                       {"CLSID", GuidToString(CLSID_VideoCapture)}},
                                      [open, name](REFIID iid, void** ppv) {
                                        // Objects bound through a moniker are never aggregated,
                                        // since outer is null.
                                        return CreateCaptureOn(open, name, nullptr, iid, ppv);
                                      }));
  }
  return out;
}

}  // namespace

void RegisterVideoCaptureDevices() {
  RegisterDeviceProvider(CLSID_VideoInputDeviceCategory, "v4l2", &CaptureDevices);
}

}  // namespace platform
