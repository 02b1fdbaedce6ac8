/*
 * Serves minizip from a private in-memory copy of the archive. OpenMemory copies the bytes and
 * gives minizip a table of callbacks whose opaque pointer is that copy. Scan then reads the
 * central directory once into the entry list. Each stream minizip opens is a Cursor over the
 * shared bytes, so it can only read and seek. Extract walks the directory again by position, so an
 * entry's index must be the central-directory position Scan recorded, with directories counted.
 * Close releases the minizip handle before the bytes it reads from.
 */
#include "app/toolkit/SkinArchive.h"

#include <minizip/unzip.h>

#include <cstring>
#include <fstream>
#include <iterator>

// minizip reads through a table of file functions; these serve it from a byte vector so no
// temporary file is needed and a damaged archive cannot make it read past the buffer.
struct CSkinArchive::MemoryFile {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
};

namespace {

using MemoryFile = std::vector<uint8_t>;

// One per stream minizip opens. pos never passes the size, because MemRead clamps and MemSeek
// refuses any target beyond it.
struct Cursor {
  const std::vector<uint8_t>* bytes;
  uint64_t pos;
};

// Write and read-write modes are refused, so minizip can only read. The file name minizip passes
// is ignored, and each stream starts at offset 0 of the bytes given as `opaque`.
voidpf MemOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new Cursor{static_cast<const std::vector<uint8_t>*>(opaque), 0};
}

uLong MemRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* c = static_cast<Cursor*>(stream);
  // This is the number of bytes left, 0 at or past the end. A read of 100 at pos 950 of 1000 bytes
  // returns 50.
  const uint64_t left = c->pos < c->bytes->size() ? c->bytes->size() - c->pos : 0;
  const uLong n = static_cast<uLong>(std::min<uint64_t>(left, size));
  if (n) std::memcpy(buf, c->bytes->data() + c->pos, n);
  c->pos += n;
  return n;
}

// Writes always report 0 bytes written, which minizip takes as failure.
uLong MemWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T MemTell(voidpf, voidpf stream) { return static_cast<Cursor*>(stream)->pos; }

long MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* c = static_cast<Cursor*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = c->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = c->bytes->size(); break;
    default: return -1;
  }
  // target < base catches 64-bit wrap-around of base + offset. A target equal to the size is
  // allowed, as for a file positioned at its end.
  const uint64_t target = base + offset;
  if (target < base || target > c->bytes->size()) return -1;
  c->pos = target;
  return 0;
}

int MemClose(voidpf, voidpf stream) {
  delete static_cast<Cursor*>(stream);
  return 0;
}

int MemError(voidpf, voidpf) { return 0; }

}  // namespace

CSkinArchive::CSkinArchive() = default;
CSkinArchive::~CSkinArchive() { Close(); }

// The handle is closed before the bytes are freed because minizip reads through them until
// unzClose. Clearing the count and entries makes a closed archive look empty to callers.
void CSkinArchive::Close() {
  if (m_handle) unzClose(static_cast<unzFile>(m_handle));
  m_handle = nullptr;
  m_pMemory.reset();
  m_nEntryCount = 0;
  m_vecEntries.clear();
}

bool CSkinArchive::Open(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only a hard read error (badbit) fails here; an empty file goes on to OpenMemory.
  if (in.bad()) return false;
  return OpenMemory(bytes.data(), bytes.size());
}

bool CSkinArchive::OpenMemory(const void* data, size_t size) {
  // Closing first lets an archive be reopened: the previous handle, bytes and entries are dropped.
  Close();
  m_pMemory = std::make_unique<MemoryFile>();
  m_pMemory->bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  zlib_filefunc64_def funcs{};
  funcs.zopen64_file = &MemOpen;
  funcs.zread_file = &MemRead;
  funcs.zwrite_file = &MemWrite;
  funcs.ztell64_file = &MemTell;
  funcs.zseek64_file = &MemSeek;
  funcs.zclose_file = &MemClose;
  funcs.zerror_file = &MemError;
  // minizip keeps this pointer and passes it to MemOpen. It stays valid until Close, which drops
  // the handle before the bytes.
  funcs.opaque = &m_pMemory->bytes;
  m_handle = unzOpen2_64("skin", &funcs);
  // A failed Scan closes too, so a half-filled entry list never survives a failed open.
  if (!m_handle || !Scan()) {
    Close();
    return false;
  }
  return true;
}

bool CSkinArchive::Scan() {
  auto zf = static_cast<unzFile>(m_handle);
  unz_global_info64 info;
  if (unzGetGlobalInfo64(zf, &info) != UNZ_OK) return false;
  // The count comes from the file; a value the central directory cannot hold is a lie.
  if (info.number_entry > m_pMemory->bytes.size() / 46) return false;
  // Each central-directory record takes at least 46 bytes, so a 4,600-byte archive can claim at
  // most 100 entries.
  m_nEntryCount = static_cast<int>(info.number_entry);
  int status = unzGoToFirstFile(zf);
  // The loop runs over the claimed count. A directory that ends early (status not UNZ_OK) fails
  // the scan instead of leaving entries unlisted.
  for (int index = 0; index < m_nEntryCount; ++index) {
    if (status != UNZ_OK) return false;
    unz_file_info64 file;
    char name[1024];
    if (unzGetCurrentFileInfo64(zf, &file, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // Names longer than 1023 bytes are cut to fit the buffer and zero-terminated here.
    const size_t length = std::min<size_t>(file.size_filename, sizeof name - 1);
    name[length] = 0;
    const bool directory = length > 0 && name[length - 1] == '/';
    // Directories and empty names are left out of the list, but index still counts them, which
    // matches the walk in Extract.
    if (!directory && length > 0) m_vecEntries.push_back(Entry{std::string(name, length), index, file.uncompressed_size});
    status = unzGoToNextFile(zf);
  }
  return true;
}

bool CSkinArchive::Extract(int index, std::vector<uint8_t>* out) {
  out->clear();
  // The index is checked against the full directory count, directories included, so every
  // Entry::index from Scan is in range.
  if (!m_handle || index < 0 || index >= m_nEntryCount) return false;
  auto zf = static_cast<unzFile>(m_handle);
  // Entries are reached by walking the central directory; skins are small, so this is cheap.
  if (unzGoToFirstFile(zf) != UNZ_OK) return false;
  for (int i = 0; i < index; ++i)
    if (unzGoToNextFile(zf) != UNZ_OK) return false;
  unz_file_info64 file;
  if (unzGetCurrentFileInfo64(zf, &file, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
  // The size limit is checked before the resize, so a forged uncompressed size cannot force a
  // large allocation.
  if (file.uncompressed_size > kMaxEntrySize) return false;
  // Only stored and deflated entries without encryption.
  if ((file.compression_method != 0 && file.compression_method != Z_DEFLATED) || (file.flag & 1)) return false;
  if (unzOpenCurrentFile(zf) != UNZ_OK) return false;
  out->resize(static_cast<size_t>(file.uncompressed_size));
  size_t done = 0;
  bool ok = true;
  while (done < out->size()) {
    // Reads go in chunks of at most 1 MiB so the length fits the unsigned parameter. An n of 0
    // means the data ended before the stated size, and a negative n is an error; both fail the
    // entry.
    const int n = unzReadCurrentFile(zf, out->data() + done, static_cast<unsigned>(std::min<size_t>(out->size() - done, 1u << 20)));
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Closing checks the CRC once everything was read.
  if (unzCloseCurrentFile(zf) != UNZ_OK) ok = false;
  // A failed entry leaves `out` empty, never partly filled.
  if (!ok) out->clear();
  return ok;
}
