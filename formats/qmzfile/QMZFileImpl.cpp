/*
 * Holds one opened QMZ file and serves its payload as an IStream. Open checks the 44-byte header,
 * reads both texts, unscrambles the first 128 payload bytes into memory and clamps the declared
 * payload length to what the file holds. Reads take offsets below 128 from that in-memory head and
 * later bytes from the file at data start plus offset. Two counters share the lifetime:
 * m_ref_count counts COM references, and m_life counts them plus one for the handle. Whichever of
 * DetachHandle or the last Release brings m_life to zero deletes the object; after DetachHandle
 * the file is null, so Read, Write and Seek return E_FAIL.
 */
#include "formats/qmzfile/QMZFileImpl.h"

#include <chrono>
#include <climits>
#include <cstring>

#include "platform/base/text.h"

namespace qmz {
namespace {

using platform::DWORD;
using platform::HRESULT;
using platform::ULONG;

// The mode Stat reports for the stream.
constexpr DWORD kStgmSimple = 0x08000000;
// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Nanoseconds since 1970, divided by 100, plus the epoch offset give FILETIME ticks, split into
// low and high 32 bits; the Unix epoch itself gives 116444736000000000.
platform::FILETIME FileTimeNow() {
  auto since_unix = std::chrono::system_clock::now().time_since_epoch();
  uint64_t ticks =
      kFileTimeUnixEpoch + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_unix).count() / 100);
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// fseek takes a long, so a larger offset is refused rather than truncated.
bool SeekFile(std::FILE* f, uint64_t offset) {
  if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0;
}

// Leaves the file position at the end; every read path seeks to its own offset first.
bool FileSize(std::FILE* f, uint64_t* size) {
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  long end = std::ftell(f);
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

// Reads exactly `length` bytes at `offset`.
bool ReadExact(std::FILE* f, uint64_t offset, void* buffer, std::size_t length) {
  return SeekFile(f, offset) && std::fread(buffer, 1, length, f) == length;
}

// Reads up to kMaxTextBytesKept of a text of `length` bytes; the rest is skipped.
bool ReadText(std::FILE* f, uint64_t offset, std::size_t length, std::string* text) {
  // A 600-byte text keeps 518 bytes (259 units); the rest is never read, because the next read
  // seeks to its own offset.
  std::string bytes(length < kMaxTextBytesKept ? length : kMaxTextBytesKept, '\0');
  // An empty text reads nothing and converts to an empty string.
  if (!bytes.empty() && !ReadExact(f, offset, bytes.data(), bytes.size())) return false;
  *text = platform::Utf16LeBytesToUtf8(bytes);
  return true;
}

}  // namespace

// Each early return destroys the half-built object, and FilePtr closes the file.
std::unique_ptr<CQMZFileImpl> CQMZFileImpl::Open(const std::string& path) {
  // "e": the descriptor is not inherited by programs the suite starts.
  FilePtr file(std::fopen(path.c_str(), "rbe"));
  if (!file) return nullptr;
  std::unique_ptr<CQMZFileImpl> self(new CQMZFileImpl());
  std::FILE* f = file.get();
  // A file of 44 bytes or less has no room past the header.
  if (!FileSize(f, &self->m_file_size) || self->m_file_size <= kHeaderSize) return nullptr;
  if (!ReadExact(f, 0, self->m_header, kHeaderSize)) return nullptr;
  if (std::memcmp(self->m_header, kMagic, kMagicSize) != 0) return nullptr;

  const uint8_t* h = self->m_header;
  auto extra_length = static_cast<int32_t>(ReadU32(h + kOffExtraLength));
  auto text1_length = static_cast<int16_t>(ReadU16(h + kOffText1Length));
  auto text2_length = static_cast<int16_t>(ReadU16(h + kOffText2Length));
  // Negative lengths would move data start backwards into the header or the texts.
  if (extra_length < 0 || text1_length < 0 || text2_length < 0) return nullptr;

  // With text 1 of 20 bytes, text 2 of 10 and no extra bytes, data start is 44 + 20 + 10 + 0 = 74.
  self->m_data_start = kHeaderSize + static_cast<uint64_t>(text1_length) + static_cast<uint64_t>(text2_length) +
                       static_cast<uint64_t>(extra_length);
  // The whole 128-byte head must lie in the file, or ReadAt could not serve offsets 0 to 127.
  if (self->m_file_size < self->m_data_start + kHeadSize) return nullptr;
  if (!ReadText(f, kHeaderSize, static_cast<std::size_t>(text1_length), &self->m_text1)) return nullptr;
  if (!ReadText(f, kHeaderSize + static_cast<std::size_t>(text1_length), static_cast<std::size_t>(text2_length),
                &self->m_text2))
    return nullptr;
  if (!ReadExact(f, self->m_data_start, self->m_head, kHeadSize)) return nullptr;
  // The same XOR restores the original bytes; keeping them in memory means the scrambled bytes on
  // disk are never returned.
  ScrambleHead(self->m_head, kHeadSize);

  uint64_t declared = ReadU32(h + kOffPayloadLength);
  uint64_t available = self->m_file_size - self->m_data_start;
  // A header declaring 5000 bytes with 3000 after data start gives a payload length of 3000.
  self->m_payload_length = declared < available ? declared : available;
  self->m_position = 0;
  self->m_path = path;
  self->m_file = std::move(file);
  return self;
}

CQMZFileImpl::~CQMZFileImpl() = default;

// True only for the caller whose decrement took m_life from 1 to 0, so exactly one holder deletes.
bool CQMZFileImpl::DropLife() { return m_life.fetch_sub(1, std::memory_order_acq_rel) == 1; }

// Closing first makes a stream still referenced fail with E_FAIL; then the handle's share of
// m_life is dropped.
void CQMZFileImpl::DetachHandle() {
  m_file.reset();
  if (DropLife()) delete this;
}

void CQMZFileImpl::DestroyAtUnload() { delete this; }

platform::HRESULT CQMZFileImpl::QueryInterface(platform::REFIID riid, void** ppv) {
  if (!ppv) return platform::E_POINTER;
  if (riid == platform::IID_IStream || riid == platform::IID_IUnknown) {
    *ppv = static_cast<platform::IStream*>(this);
    AddRef();
    return platform::S_OK;
  }
  *ppv = nullptr;
  return platform::E_NOINTERFACE;
}

// Each COM reference also takes a share of m_life; the returned count excludes the handle.
ULONG CQMZFileImpl::AddRef() {
  m_life.fetch_add(1, std::memory_order_relaxed);
  return static_cast<ULONG>(m_ref_count.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG CQMZFileImpl::Release() {
  // A Release without a matching AddRef must not take the handle's share of the lifetime.
  long count = m_ref_count.load(std::memory_order_relaxed);
  // Decrements only a positive count; a stray Release at 0 returns 0 and leaves m_life alone.
  do {
    if (count <= 0) return 0;
  } while (!m_ref_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel));
  if (DropLife()) delete this;
  return static_cast<ULONG>(count - 1);
}

// Reading 50 bytes at offset 100 copies 28 from m_head (100 to 127), then reads 22 from the file
// at data start + 128.
bool CQMZFileImpl::ReadAt(uint64_t offset, uint8_t* buffer, std::size_t length, std::size_t* bytes_read) const {
  std::size_t done = 0;
  if (offset < kHeadSize) {
    std::size_t from_head = static_cast<std::size_t>(kHeadSize - offset);
    if (from_head > length) from_head = length;
    std::memcpy(buffer, m_head + offset, from_head);
    done = from_head;
  }
  bool ok = true;
  if (done < length) {
    uint64_t payload_offset = offset + done;
    // Past that limit data start plus offset would not fit a long; the read ends with only the
    // head bytes and still succeeds.
    if (payload_offset > static_cast<uint64_t>(LONG_MAX) - m_data_start) {
      // Far past any file this platform can hold: nothing to read there.
    } else if (!SeekFile(m_file.get(), m_data_start + payload_offset)) {
      ok = false;
    } else {
      done += std::fread(buffer + done, 1, length - done, m_file.get());
      // ferror separates a failed read from end of file; clearerr keeps the error from sticking to
      // later reads.
      if (std::ferror(m_file.get())) {
        std::clearerr(m_file.get());
        ok = false;
      }
    }
  }
  *bytes_read = done;
  return ok;
}

bool CQMZFileImpl::ReadAtPosition(void* buffer, uint32_t length, uint32_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  if (!m_file || (!buffer && length > 0)) return false;
  // A zero-length read succeeds without touching the file or the position.
  if (length == 0) return true;
  std::size_t done = 0;
  bool ok = ReadAt(m_position, static_cast<uint8_t*>(buffer), length, &done);
  // The position advances by the bytes actually delivered, even when the read failed partway.
  m_position += done;
  if (bytes_read) *bytes_read = static_cast<uint32_t>(done);
  return ok;
}

bool CQMZFileImpl::WriteAtPosition(const void*, uint32_t, uint32_t* bytes_written) {
  // The file is opened read-only, so any write fails without touching it.
  if (bytes_written) *bytes_written = 0;
  return false;
}

// Calls ReadAt directly, so m_position is not moved; the string is trimmed to the bytes actually
// read.
bool CQMZFileImpl::ReadWholePayload(std::string& out) const {
  if (!m_file) return false;
  out.resize(static_cast<std::size_t>(m_payload_length));
  std::size_t done = 0;
  bool ok = ReadAt(0, reinterpret_cast<uint8_t*>(out.data()), out.size(), &done);
  out.resize(done);
  return ok;
}

void CQMZFileImpl::TakeOverFileFrom(CQMZFileImpl& fresh) {
  // The move assignment closes the file this object held before; m_path and both counters stay as
  // they were.
  m_file = std::move(fresh.m_file);
  m_file_size = fresh.m_file_size;
  m_data_start = fresh.m_data_start;
  m_position = 0;
  m_payload_length = fresh.m_payload_length;
  std::memcpy(m_header, fresh.m_header, kHeaderSize);
  std::memcpy(m_head, fresh.m_head, kHeadSize);
  m_text1 = std::move(fresh.m_text1);
  m_text2 = std::move(fresh.m_text2);
}

// The fields are fixed-size and need not end in zero; AnsiFieldToUtf8 stops at the first zero
// byte.
std::string CQMZFileImpl::Attribute() const {
  return AnsiFieldToUtf8({reinterpret_cast<const char*>(m_header + kOffAttribute), kAttributeBytes});
}
std::string CQMZFileImpl::CodeA() const {
  return AnsiFieldToUtf8({reinterpret_cast<const char*>(m_header + kOffCodeA), kCodeBytes});
}
std::string CQMZFileImpl::CodeB() const {
  return AnsiFieldToUtf8({reinterpret_cast<const char*>(m_header + kOffCodeB), kCodeBytes});
}

HRESULT CQMZFileImpl::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead) *pcbRead = 0;
  if (!m_file) return platform::E_FAIL;
  if (!pv && cb > 0) return platform::STG_E_INVALIDPOINTER;
  uint32_t done = 0;
  bool ok = ReadAtPosition(pv, cb, &done);
  if (pcbRead) *pcbRead = done;
  // S_FALSE covers both a short read at the end and a failed file read.
  return ok && done == cb ? platform::S_OK : platform::S_FALSE;
}

HRESULT CQMZFileImpl::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten) *pcbWritten = 0;
  if (!m_file) return platform::E_FAIL;
  uint32_t done = 0;
  bool ok = WriteAtPosition(pv, cb, &done);
  if (pcbWritten) *pcbWritten = done;
  return ok && done == cb ? platform::S_OK : platform::S_FALSE;
}

// SET clamps to the payload length (10000 on a 3000-byte payload gives 3000); CUR and END are not
// clamped upward, and END counts from file size minus data start. A negative result, such as CUR
// −50 from 20, lands on 0.
HRESULT CQMZFileImpl::Seek(int64_t dlibMove, DWORD dwOrigin, uint64_t* plibNewPosition) {
  if (!m_file) return platform::E_FAIL;
  int64_t target = 0;
  switch (dwOrigin) {
    case platform::STREAM_SEEK_SET:
      if (dlibMove < 0) return platform::E_FAIL;
      target = static_cast<uint64_t>(dlibMove) < m_payload_length ? dlibMove : static_cast<int64_t>(m_payload_length);
      break;
    case platform::STREAM_SEEK_CUR:
      if (__builtin_add_overflow(static_cast<int64_t>(m_position), dlibMove, &target)) return platform::E_FAIL;
      break;
    case platform::STREAM_SEEK_END: {
      uint64_t size = 0;
      if (!FileSize(m_file.get(), &size)) return platform::E_FAIL;
      int64_t from_data = static_cast<int64_t>(size) - static_cast<int64_t>(m_data_start);
      if (__builtin_add_overflow(from_data, dlibMove, &target)) return platform::E_FAIL;
      break;
    }
    default:
      return platform::E_FAIL;
  }
  if (target < 0) target = 0;  // before data start lands on data start
  m_position = static_cast<uint64_t>(target);
  if (plibNewPosition) *plibNewPosition = m_position;
  return platform::S_OK;
}

HRESULT CQMZFileImpl::SetSize(uint64_t) { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::CopyTo(platform::IStream*, uint64_t, uint64_t*, uint64_t*) { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::Commit(DWORD) { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::Revert() { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::LockRegion(uint64_t, uint64_t, DWORD) { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::UnlockRegion(uint64_t, uint64_t, DWORD) { return platform::E_NOTIMPL; }
HRESULT CQMZFileImpl::Clone(platform::IStream**) { return platform::E_NOTIMPL; }

// The size is the clamped payload length; all three times are the moment of the call.
HRESULT CQMZFileImpl::Stat(platform::STATSTG* pstatstg, DWORD) {
  if (!pstatstg) return platform::STG_E_INVALIDPOINTER;
  std::memset(pstatstg, 0, sizeof *pstatstg);
  pstatstg->type = platform::STGTY_STREAM;
  pstatstg->cbSize = m_payload_length;
  pstatstg->mtime = pstatstg->ctime = pstatstg->atime = FileTimeNow();
  pstatstg->grfMode = kStgmSimple;
  pstatstg->clsid = platform::IID_IStream;
  return platform::S_OK;
}

}  // namespace qmz
