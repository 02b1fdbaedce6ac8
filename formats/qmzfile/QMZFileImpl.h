// One opened QMZ file: the parsed header, the unscrambled 128-byte head, the texts, and an
// IStream over the payload. Everything past the head is streamed from the file.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/qmzfile/QMZFormat.h"
#include "platform/com/unknwn.h"

namespace qmz {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class CQMZFileImpl final : public platform::IStream {
 public:
  // Opens and checks the file; null when it is missing, unreadable, not a QMZ file, declares
  // negative lengths or holds less than data start + 128 bytes.
  static std::unique_ptr<CQMZFileImpl> Open(const std::string& path);

  CQMZFileImpl(const CQMZFileImpl&) = delete;
  CQMZFileImpl& operator=(const CQMZFileImpl&) = delete;
  ~CQMZFileImpl();

  // Lifetime. The handle table holds the object from Open to DetachHandle; COM references
  // keep it alive past that, so a stream still held after QMZ_Close is never a dangling
  // pointer. The COM count reported by AddRef/Release starts at 0 and excludes the handle.
  void DetachHandle();  // closes the file; deletes the object when no reference is left
  void DestroyAtUnload();

  // IUnknown: IID_IStream and IID_IUnknown only.
  platform::HRESULT QueryInterface(platform::REFIID riid, void** ppv) override;
  platform::ULONG AddRef() override;
  platform::ULONG Release() override;

  // IStream. No lock: one thread at a time per object.
  platform::HRESULT Read(void* pv, platform::ULONG cb, platform::ULONG* pcbRead) override;
  platform::HRESULT Write(const void* pv, platform::ULONG cb, platform::ULONG* pcbWritten) override;
  platform::HRESULT Seek(int64_t dlibMove, platform::DWORD dwOrigin, uint64_t* plibNewPosition) override;
  platform::HRESULT SetSize(uint64_t libNewSize) override;
  platform::HRESULT CopyTo(platform::IStream* pstm, uint64_t cb, uint64_t* pcbRead, uint64_t* pcbWritten) override;
  platform::HRESULT Commit(platform::DWORD grfCommitFlags) override;
  platform::HRESULT Revert() override;
  platform::HRESULT LockRegion(uint64_t libOffset, uint64_t cb, platform::DWORD dwLockType) override;
  platform::HRESULT UnlockRegion(uint64_t libOffset, uint64_t cb, platform::DWORD dwLockType) override;
  platform::HRESULT Stat(platform::STATSTG* pstatstg, platform::DWORD grfStatFlag) override;
  platform::HRESULT Clone(platform::IStream** ppstm) override;

  bool HasFile() const { return m_file != nullptr; }
  const std::string& Path() const { return m_path; }

  // Reads at the stream position and moves it; false only when the file read fails.
  bool ReadAtPosition(void* buffer, uint32_t length, uint32_t* bytes_read);
  // The handle is read-only: always false, nothing written.
  bool WriteAtPosition(const void* buffer, uint32_t length, uint32_t* bytes_written);
  // The whole payload (payload length bytes from offset 0, fewer at the end of the file);
  // the stream position does not move.
  bool ReadWholePayload(std::string& out) const;

  // Takes over the file and everything read from it from a freshly opened object (after a
  // rewrite); the stream position becomes 0. References and lifetime stay with this object.
  void TakeOverFileFrom(CQMZFileImpl& fresh);

  const std::string& Text1() const { return m_text1; }
  const std::string& Text2() const { return m_text2; }
  std::string Attribute() const;  // UTF-8
  std::string CodeA() const;
  std::string CodeB() const;
  uint64_t PayloadLength() const { return m_payload_length; }

 private:
  CQMZFileImpl() = default;
  bool ReadAt(uint64_t offset, uint8_t* buffer, std::size_t length, std::size_t* bytes_read) const;
  bool DropLife();  // true when the last holder went away

  std::atomic<long> m_ref_count{0};  // COM references
  std::atomic<long> m_life{1};       // COM references + 1 while a handle holds the object
  FilePtr m_file;                    // read-only; null after DetachHandle
  uint64_t m_file_size = 0;          // at open
  uint64_t m_data_start = 0;         // absolute file offset of the payload
  uint64_t m_position = 0;           // payload offset of the stream
  // The declared payload length, clamped to what the file holds after data start, so a forged
  // length can neither drive an allocation nor send Seek past the real data.
  uint64_t m_payload_length = 0;
  uint8_t m_header[kHeaderSize] = {};
  uint8_t m_head[kHeadSize] = {};  // unscrambled
  std::string m_text1, m_text2;    // UTF-8, at most 259 UTF-16 units each
  std::string m_path;
};

}  // namespace qmz
