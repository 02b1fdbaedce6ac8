// Reads a skin archive: a ZIP file of stored or deflated entries, held in memory so that the
// same reader serves files on disk and bytes handed over by tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSkinArchive {
 public:
  struct Entry {
    std::string name;  // exactly as stored: case-sensitive, "/" separators
    int index = 0;     // position in the archive's central directory
    uint64_t size = 0; // uncompressed size
  };

  CSkinArchive();
  ~CSkinArchive();
  CSkinArchive(const CSkinArchive&) = delete;
  CSkinArchive& operator=(const CSkinArchive&) = delete;

  // Opens the archive at a path; false when the file cannot be read or is no ZIP archive.
  bool Open(const std::string& path);
  // Opens an archive held in memory (the bytes are copied).
  bool OpenMemory(const void* data, size_t size);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

  // Number of entries in the central directory, directories included.
  int EntryCount() const { return m_nEntryCount; }
  // The file entries (directories left out), in archive order.
  const std::vector<Entry>& Entries() const { return m_vecEntries; }
  // Extracts the entry at `index` into `out`; false for a damaged entry (bad data, CRC, size).
  bool Extract(int index, std::vector<uint8_t>* out);

  // Entries larger than this are refused: skins hold small documents and pictures.
  static constexpr uint64_t kMaxEntrySize = 64u << 20;

 private:
  bool Scan();
  struct MemoryFile;
  std::unique_ptr<MemoryFile> m_pMemory;
  void* m_handle = nullptr;  // unzFile
  int m_nEntryCount = 0;
  std::vector<Entry> m_vecEntries;
};
