// The in-use list that the virtual camera keeps for the process utilities and the updater: a
// 4096-byte named block of UTF-16LE text, zero-terminated, made of program paths each followed
// by ";", guarded by its own named mutex (waits of up to 1000 ms).
//
// The block may hold anything another program left in it: the text is read up to the first
// zero unit or the end of the block, and an entry is added only when it fits with a terminator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ipc/named_file_mapping.h"

inline constexpr char kInUseMutexName[] = "B225A8E1-72D4-4ED6-834F-55BD8E70E63A";
inline constexpr char kInUseMemoryName[] = "4DC1097A-58F5-40F4-AD49-F77C1C1B9858";
inline constexpr std::size_t kInUseBlockBytes = 4096;
inline constexpr uint32_t kInUseMutexWaitMs = 1000;

struct InUseListNames {
  std::string mutex = kInUseMutexName;
  std::string memory = kInUseMemoryName;
};

// The items of a list text: what lies between ";" separators, empty items and text after the
// last ";" left out.
std::vector<std::string> SplitInUseItems(const std::u16string& text);

// The block lives only while some process has it open, so whoever lists a program keeps it open
// for as long as the entry should stay: the registration below.
//
// Appends "path;" to the list; false when the list cannot be locked or the entry does not fit.
bool AddToInUseList(const InUseListNames& names, const std::string& path);
// Removes the first "path;" item; false when it is not there or the list cannot be locked.
bool RemoveFromInUseList(const InUseListNames& names, const std::string& path);
// The list's text (UTF-16), empty when it cannot be read.
std::u16string ReadInUseList(const InUseListNames& names);

// Lists `path` for the life of the object (keeping the block open) and removes it afterwards.
class CInUseRegistration {
 public:
  CInUseRegistration(InUseListNames names, std::string path);
  ~CInUseRegistration();
  CInUseRegistration(const CInUseRegistration&) = delete;
  CInUseRegistration& operator=(const CInUseRegistration&) = delete;
  bool Added() const { return m_added; }

 private:
  InUseListNames m_names;
  std::string m_path;
  platform::NamedFileMapping m_keep;
  bool m_added = false;
};
