// The exports and the handle table.
#include "formats/qmzfile/QMZFile.h"

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "formats/qmzfile/QMZFileImpl.h"
#include "formats/qmzfile/QMZFormat.h"
#include "platform/base/paths.h"
#include "platform/base/sync.h"

using platform::BOOL;
using platform::FALSE;
using platform::TRUE;
using qmz::CQMZFileImpl;

namespace {

// One lock for the whole library, taken by every export for its whole duration.
struct HandleTable {
  // Every export holds this lock from entry to return, so handle lookups and the file operations
  // they lead to never overlap.
  platform::RecursiveLock lock;
  // The first handle is 1, because 0 is the failure value of QMZ_LoadFromFile. Handle creation
  // stops at INT_MAX rather than wrapping around to reuse.
  int last_handle = 0;                   // guarded by lock; handles are never reused
  // Holds raw pointers released from unique_ptr. QMZ_Close removes an entry and calls
  // DetachHandle; entries still present at unload get DestroyAtUnload.
  std::map<int, CQMZFileImpl*> files;    // guarded by lock

  ~HandleTable() {
    for (auto& entry : files) entry.second->DestroyAtUnload();
  }
};

// A function-local static, built on first use by whichever export runs first.
HandleTable& Table() {
  static HandleTable table;
  return table;
}

// Call with the lock held.
CQMZFileImpl* Find(int handle) {
  // Returns null for a handle never issued or already closed.
  auto it = Table().files.find(handle);
  return it == Table().files.end() ? nullptr : it->second;
}

// A null out is skipped. Otherwise it writes text.size() + 1 bytes, which the static_asserts below
// keep within the documented buffer sizes.
void CopyOut(char* out, const std::string& text) {
  if (!out) return;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

// Every UTF-16 unit and every code page byte becomes at most 3 bytes of UTF-8 (U+FFFD for
// anything broken), so the fields always fit the documented buffers.
static_assert(3 * qmz::kMaxTextUnits + 1 <= kQmzTextBufferBytes);
static_assert(3 * qmz::kAttributeBytes + 1 <= kQmzAttributeBufferBytes);
static_assert(3 * qmz::kCodeBytes + 1 <= kQmzCodeBufferBytes);

// Fails on a null path or an unreadable payload; the whole payload is read into memory before it
// is written.
bool WritePayloadFile(const CQMZFileImpl& file, const char* path) {
  std::string payload;
  return path && file.ReadWholePayload(payload) && platform::WriteFileAtomic(path, payload);
}

bool WriteQmzFile(const char* path, std::string_view payload, const qmz::Texts& texts) {
  if (!path) return false;
  // A file image that cannot be built fails the write, and nothing is written.
  auto image = qmz::BuildFileImage(texts, payload);
  return image && platform::WriteFileAtomic(path, *image);
}

}  // namespace

// Returns 0 for a null path, for exhausted handles, or when the file cannot be opened. Otherwise
// it returns the next handle, so the first successful load returns 1.
QMZFILE_API int QMZ_LoadFromFile(const char* path) {
  platform::LockGuard guard(Table().lock);
  if (!path || Table().last_handle == INT_MAX) return 0;
  std::unique_ptr<CQMZFileImpl> file = CQMZFileImpl::Open(path);
  if (!file) return 0;
  int handle = ++Table().last_handle;
  Table().files[handle] = file.release();
  return handle;
}

QMZFILE_API BOOL QMZ_QueryInterface(int handle, platform::REFIID iid, void** out) {
  platform::LockGuard guard(Table().lock);
  if (!out) return FALSE;
  *out = nullptr;
  CQMZFileImpl* file = Find(handle);
  return file && platform::SUCCEEDED(file->QueryInterface(iid, out)) ? TRUE : FALSE;
}

QMZFILE_API BOOL QMZ_Read(int handle, void* buffer, uint32_t length, uint32_t* bytesRead) {
  platform::LockGuard guard(Table().lock);
  // Zeroed before the lookup, so an unknown handle still reports 0 bytes.
  if (bytesRead) *bytesRead = 0;
  CQMZFileImpl* file = Find(handle);
  return file && file->ReadAtPosition(buffer, length, bytesRead) ? TRUE : FALSE;
}

QMZFILE_API BOOL QMZ_Write(int handle, const void* buffer, uint32_t length, uint32_t* bytesWritten) {
  platform::LockGuard guard(Table().lock);
  if (bytesWritten) *bytesWritten = 0;
  CQMZFileImpl* file = Find(handle);
  return file && file->WriteAtPosition(buffer, length, bytesWritten) ? TRUE : FALSE;
}

QMZFILE_API BOOL QMZ_GetAudioChannel(int handle, char* text) {
  platform::LockGuard guard(Table().lock);
  CQMZFileImpl* file = Find(handle);
  // Both a text buffer and an open underlying file are required.
  if (!text || !file || !file->HasFile()) return FALSE;
  CopyOut(text, file->Attribute());
  return TRUE;
}

// Each null buffer is skipped, so only a valid handle is needed for TRUE.
QMZFILE_API BOOL QMZ_GetFileInfo(int handle, char* text1, char* text2, char* attribute, char* codeB, char* codeA) {
  platform::LockGuard guard(Table().lock);
  CQMZFileImpl* file = Find(handle);
  if (!file) return FALSE;
  CopyOut(text1, file->Text1());
  CopyOut(text2, file->Text2());
  CopyOut(attribute, file->Attribute());
  CopyOut(codeB, file->CodeB());
  CopyOut(codeA, file->CodeA());
  return TRUE;
}

QMZFILE_API BOOL QMZ_ModifyFileInfo(int handle, const char* text1, const char* text2, const char* attribute,
                                    const char* codeB, const char* codeA) {
  platform::LockGuard guard(Table().lock);
  CQMZFileImpl* file = Find(handle);
  std::string payload;
  // The payload is read from the current file before anything is rewritten, because the new file
  // is written at that same path.
  if (!file || !file->ReadWholePayload(payload)) return FALSE;
  // The new file replaces the old one only once it is complete; until the reopen succeeds the
  // handle keeps reading its old file (still open even after the rename).
  if (!WriteQmzFile(file->Path().c_str(), payload, {text1, text2, attribute, codeB, codeA})) return FALSE;
  std::unique_ptr<CQMZFileImpl> fresh = CQMZFileImpl::Open(file->Path());
  if (!fresh) return FALSE;
  file->TakeOverFileFrom(*fresh);
  return TRUE;
}

QMZFILE_API BOOL QMZ_SaveToWMAFile(int handle, const char* path) {
  platform::LockGuard guard(Table().lock);
  CQMZFileImpl* file = Find(handle);
  return file && WritePayloadFile(*file, path) ? TRUE : FALSE;
}

// The entry is removed before DetachHandle runs, and handles are never reused, so later calls with
// this handle fail.
QMZFILE_API BOOL QMZ_Close(int handle) {
  platform::LockGuard guard(Table().lock);
  auto it = Table().files.find(handle);
  if (it == Table().files.end()) return FALSE;
  CQMZFileImpl* file = it->second;
  Table().files.erase(it);
  file->DetachHandle();
  return TRUE;
}

QMZFILE_API BOOL QMZ_EncodeFile(const char* sourcePath, const char* qmzPath, const char* text1, const char* text2,
                                const char* attribute, const char* codeB, const char* codeA) {
  platform::LockGuard guard(Table().lock);
  std::string payload;
  // The whole source file is read into memory and written back as the payload.
  if (!sourcePath || !platform::ReadFileBytes(sourcePath, payload)) return FALSE;
  return WriteQmzFile(qmzPath, payload, {text1, text2, attribute, codeB, codeA}) ? TRUE : FALSE;
}

QMZFILE_API BOOL QMZ_EncodeBuffer2File(void* buffer, uint32_t length, const char* qmzPath, const char* text1,
                                       const char* text2, const char* attribute, const char* codeB,
                                       const char* codeA) {
  platform::LockGuard guard(Table().lock);
  if (!buffer) return FALSE;
  std::string_view payload(static_cast<const char*>(buffer), length);
  return WriteQmzFile(qmzPath, payload, {text1, text2, attribute, codeB, codeA}) ? TRUE : FALSE;
}

// The opened file never enters the handle table and is destroyed on return.
QMZFILE_API BOOL QMZ_DecodeFile(const char* qmzPath, const char* outPath) {
  platform::LockGuard guard(Table().lock);
  if (!qmzPath) return FALSE;
  std::unique_ptr<CQMZFileImpl> file = CQMZFileImpl::Open(qmzPath);
  return file && WritePayloadFile(*file, outPath) ? TRUE : FALSE;
}

// Always returns 0.
QMZFILE_API int QMZ_GdiLoad() { return 0; }
