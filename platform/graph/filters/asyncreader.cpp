// The async file reader: IFileSourceFilter on the filter, one output pin "Output" of type
// MEDIATYPE_Stream (subtype Avi or Asf when the first bytes say so, else GUID_NULL) that a
// pull-mode splitter reads through IAsyncReader. Requests are served at once from the file
// (pread), so WaitForNext only hands back what Request already filled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "platform/graph/basefilter.h"
#include "platform/graph/filters/filters.h"
#include "platform/graph/mapper.h"

namespace platform {
namespace {

class CAsyncReader;

// Output pin that serves IAsyncReader from its filter's file. Request fills the sample at once and
// queues it in m_done with an added reference, and WaitForNext hands that reference to the caller
// in completion order.
class CAsyncOutputPin final : public CBasePin, public IAsyncReader {
 public:
  CAsyncOutputPin(CAsyncReader* filter, CCritSec* lock);
  // The three IUnknown methods forward to CBasePin, so both bases share its reference count and
  // interface lookup.
  HRESULT QueryInterface(REFIID iid, void** ppv) override { return CBasePin::QueryInterface(iid, ppv); }
  ULONG AddRef() override { return CBasePin::AddRef(); }
  ULONG Release() override { return CBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    // IAsyncReader is answered here, and every other interface falls through to the base pin.
    if (iid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(iid, ppv);
  }

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  // IPin and IAsyncReader share these two slots; an output pin never gets IPin's flush, so
  // they are the reader's: drop finished requests and refuse new ones until EndFlush.
  HRESULT BeginFlush() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_flushing = true;
    // Each queued sample holds the reference Request added, so it is released here; WaitForNext
    // never returns these samples.
    for (auto& d : m_done) d.first->Release();
    m_done.clear();
    return S_OK;
  }
  HRESULT EndFlush() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_flushing = false;
    return S_OK;
  }

  // Uses the caller's preferred allocator when one is given, otherwise makes a CMemAllocator.
  // Either way *actual receives one reference, which the caller must release.
  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) override {
    if (!props || !actual) return E_POINTER;
    IMemAllocator* alloc = preferred;
    if (alloc) {
      // This is the reference for *actual, matching the one that CreateFromTemplate returns in the
      // other branch.
      alloc->AddRef();
    } else {
      HRESULT hr = CreateFromTemplate(&CMemAllocator::CreateInstance, nullptr, IID_IMemAllocator,
                                      reinterpret_cast<void**>(&alloc));
      if (FAILED(hr)) return hr;
    }
    ALLOCATOR_PROPERTIES got{};
    HRESULT hr = alloc->SetProperties(props, &got);
    if (FAILED(hr)) {
      // On failure *actual is left untouched and the allocator's reference is dropped.
      alloc->Release();
      return hr;
    }
    *actual = alloc;
    return S_OK;
  }
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override;
  // The timeout is ignored because requests finish inside Request. An empty queue returns
  // VFW_E_TIMEOUT at once instead of blocking, and a returned sample carries the reference Request
  // added.
  HRESULT WaitForNext(DWORD, IMediaSample** sample, DWORD_PTR* user) override {
    if (!sample || !user) return E_POINTER;
    std::lock_guard<std::mutex> g(m_lock);
    *sample = nullptr;
    if (m_flushing) return VFW_E_WRONG_STATE;
    if (m_done.empty()) return VFW_E_TIMEOUT;
    *sample = m_done.front().first;
    *user = m_done.front().second;
    m_done.pop_front();
    return S_OK;
  }
  HRESULT SyncReadAligned(IMediaSample* sample) override;
  HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
  HRESULT Length(LONGLONG* total, LONGLONG* available) override;

 private:
  CAsyncReader* m_reader;
  // Guards only m_done and m_flushing. It is separate from the filter's CCritSec, which is handed
  // to CBasePin.
  std::mutex m_lock;
  // Finished requests in completion order, each paired with the caller's cookie.
  std::deque<std::pair<IMediaSample*, DWORD_PTR>> m_done;
  bool m_flushing = false;
};

class CAsyncReader final : public CBaseFilter, public IFileSourceFilter {
 public:
  explicit CAsyncReader(IUnknown* outer) : CBaseFilter("File Source (Async.)", outer, &m_lock, CLSID_AsyncReader) {
    // The pin lives as long as the filter, but GetPinCount and GetPin hide it until Load has
    // opened a file.
    m_pin = new CAsyncOutputPin(this, &m_lock);
  }
  ~CAsyncReader() override {
    delete m_pin;
    if (m_fd >= 0) close(m_fd);
  }
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IFileSourceFilter) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(iid, ppv);
  }
  int GetPinCount() override { return m_fd >= 0 ? 1 : 0; }
  CBasePin* GetPin(int n) override { return (n == 0 && m_fd >= 0) ? m_pin : nullptr; }
  ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  HRESULT Load(const char* file, const AM_MEDIA_TYPE*) override {
    if (!file) return E_POINTER;
    CAutoLock l(m_lock);
    if (m_fd >= 0) return E_UNEXPECTED;  // one file per reader
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    // Any open failure is reported as file-not-found.
    if (fd < 0) return HRESULT_FILE_NOT_FOUND;
    struct stat st {};
    // Only regular files are kept; directories, devices and pipes are closed again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return HRESULT_FILE_NOT_FOUND;
    }
    m_fd = fd;
    m_size = st.st_size;
    m_path = file;
    m_subtype = GUID_NULL;
    // Sniffing needs all 16 bytes, so a shorter file or a failed read keeps GUID_NULL.
    BYTE head[16] = {};
    if (pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
      static const BYTE kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
      // AVI is chosen when bytes 0–3 read "RIFF" and bytes 8–11 read "AVI "; bytes 4–7 are not
      // looked at. The kAsf test compares all 16 bytes.
      if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) m_subtype = MEDIASUBTYPE_Avi;
      if (std::memcmp(head, kAsf, 16) == 0) m_subtype = MEDIASUBTYPE_Asf;
    }
    // Bumps the pin version so pin enumerators notice the output pin that has just appeared.
    IncrementPinVersion();
    return S_OK;
  }
  HRESULT GetCurFile(char** file, AM_MEDIA_TYPE* mt) override {
    if (!file) return E_POINTER;
    CAutoLock l(m_lock);
    if (m_fd < 0) {
      *file = nullptr;
      return E_FAIL;
    }
    *file = SysAllocString(m_path.c_str());
    if (mt) {
      CMediaType t;
      // Position 0 is reported because it is the pin's only offered type.
      m_pin->GetMediaType(0, &t);
      CopyMediaType(mt, &t);
    }
    return S_OK;
  }

  // Reads with pread at an explicit offset, so concurrent calls share no file position. It loops
  // until length bytes are read or the file ends. Example: a 1000-byte file read at position 900
  // for 200 bytes gives got 100 and S_FALSE.
  HRESULT Read(LONGLONG position, LONG length, BYTE* buffer, LONG* got) {
    *got = 0;
    if (position < 0 || length < 0) return E_INVALIDARG;
    while (*got < length) {
      ssize_t n = pread(m_fd, buffer + *got, static_cast<size_t>(length - *got), position + *got);
      if (n < 0) return E_FAIL;
      // A zero return means end of file; the short count is kept and reported as S_FALSE.
      if (n == 0) break;
      *got += static_cast<LONG>(n);
    }
    return *got == length ? S_OK : S_FALSE;
  }
  LONGLONG Size() const { return m_size; }
  const GUID& Subtype() const { return m_subtype; }

 private:
  CCritSec m_lock;
  CAsyncOutputPin* m_pin;
  int m_fd = -1;
  LONGLONG m_size = 0;
  std::string m_path;
  GUID m_subtype = GUID_NULL;
};

CAsyncOutputPin::CAsyncOutputPin(CAsyncReader* filter, CCritSec* lock)
    : CBasePin("CAsyncOutputPin", filter, lock, nullptr, "Output", PINDIR_OUTPUT), m_reader(filter) {}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* mt) {
  // Only MEDIATYPE_Stream is accepted. Subtype GUID_NULL acts as a wildcard; any other subtype
  // must match the sniffed one.
  if (mt->majortype != MEDIATYPE_Stream) return S_FALSE;
  if (mt->subtype != GUID_NULL && mt->subtype != m_reader->Subtype()) return S_FALSE;
  return S_OK;
}

HRESULT CAsyncOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  // Exactly one type is offered.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *mt = CMediaType(MEDIATYPE_Stream);
  mt->SetSubtype(m_reader->Subtype());
  mt->SetFormatType(FORMAT_None);
  mt->SetVariableSize();
  return S_OK;
}

HRESULT CAsyncOutputPin::Request(IMediaSample* sample, DWORD_PTR user) {
  if (!sample) return E_POINTER;
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return VFW_E_SAMPLE_TIME_NOT_SET;
  // Sample times carry byte positions scaled by kUnitsPerSecond, so a start of 4096 *
  // kUnitsPerSecond means byte 4096.
  LONGLONG pos = start / kUnitsPerSecond, stop = end / kUnitsPerSecond;
  if (stop < pos) return E_INVALIDARG;
  // The read is capped at the sample's buffer: asking for 8192 bytes into a 4096-byte sample reads
  // 4096.
  LONG want = static_cast<LONG>(std::min<LONGLONG>(stop - pos, sample->GetSize()));
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  LONG got = 0;
  // The file is read before m_lock is taken, so a slow read does not hold up WaitForNext or a
  // flush.
  HRESULT hr = m_reader->Read(pos, want, p, &got);
  if (FAILED(hr)) return hr;
  // A short read at end of file is still queued, with its actual length.
  sample->SetActualDataLength(got);
  std::lock_guard<std::mutex> g(m_lock);
  // A flush that began during the read wins: the sample is not queued and gets no extra reference.
  if (m_flushing) return VFW_E_WRONG_STATE;
  sample->AddRef();
  m_done.emplace_back(sample, user);
  return S_OK;
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return VFW_E_SAMPLE_TIME_NOT_SET;
  LONGLONG pos = start / kUnitsPerSecond;
  // Uses the same byte-position mapping as Request, but the data goes straight back to the caller,
  // with no queue and no flush check.
  LONG want = static_cast<LONG>(std::min<LONGLONG>(end / kUnitsPerSecond - pos, sample->GetSize()));
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  LONG got = 0;
  HRESULT hr = m_reader->Read(pos, want, p, &got);
  // This is set even when Read failed, so the sample reports only the bytes actually filled.
  sample->SetActualDataLength(got);
  return hr;
}

HRESULT CAsyncOutputPin::SyncRead(LONGLONG position, LONG length, BYTE* buffer) {
  if (!buffer) return E_POINTER;
  LONG got = 0;
  // Reads into a raw buffer; a short read at end of file returns S_FALSE.
  return m_reader->Read(position, length, buffer, &got);
}

HRESULT CAsyncOutputPin::Length(LONGLONG* total, LONGLONG* available) {
  if (!total || !available) return E_POINTER;
  *total = *available = m_reader->Size();
  return S_OK;
}

}  // namespace

HRESULT CreateAsyncReader(IUnknown* outer, REFIID iid, void** ppv) {
  // The lambda ignores its HRESULT out-parameter, and construction here reports no failure.
  return CreateFromTemplate([](IUnknown* o, HRESULT*) -> CUnknown* { return new CAsyncReader(o); }, outer, iid, ppv);
}

}  // namespace platform
