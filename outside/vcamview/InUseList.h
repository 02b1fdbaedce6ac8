// The writer's side of the in-use list (its layout: tools/procscan/InUseList.h), as the virtual
// camera keeps it for the process utilities and the updater. An entry is added only when it
// fits with a terminator.
#pragma once

#include <string>

#include "platform/ipc/named_file_mapping.h"
#include "tools/procscan/InUseList.h"

// The block lives only while some process has it open, so whoever lists a program keeps it open
// for as long as the entry should stay: the registration below.
//
// Appends "path;" to the list; false when the list cannot be locked or the entry does not fit.
bool AddToInUseList(const InUseListNames& names, const std::string& path);
// Removes the first "path;" item; false when it is not there or the list cannot be locked.
bool RemoveFromInUseList(const InUseListNames& names, const std::string& path);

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
