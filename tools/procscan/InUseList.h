// The in-use list: the programs that are using the virtual camera, kept by the camera's side in
// a 4096-byte named block of UTF-16LE text, zero-terminated, made of program paths each followed
// by ";", guarded by its own named mutex (waits of up to 1000 ms). The process utilities and the
// updater read it; the camera's side writes it.
//
// The block may hold anything another program left in it: the text is read up to the first zero
// unit or the end of the block, never past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr char kInUseMutexName[] = "B225A8E1-72D4-4ED6-834F-55BD8E70E63A";
inline constexpr char kInUseMemoryName[] = "4DC1097A-58F5-40F4-AD49-F77C1C1B9858";
inline constexpr std::size_t kInUseBlockBytes = 4096;
inline constexpr std::size_t kInUseBlockUnits = kInUseBlockBytes / 2;
inline constexpr uint32_t kInUseMutexWaitMs = 1000;

struct InUseListNames {
  std::string mutex = kInUseMutexName;
  std::string memory = kInUseMemoryName;
};

// The text of a block of `bytes` bytes: UTF-16LE units up to the first zero unit or the block's
// end (an odd last byte is not a unit).
std::u16string InUseTextOfBlock(const uint8_t* block, std::size_t bytes);

// The items of a list text: what lies between ";" separators, empty items and text after the
// last ";" left out.
std::vector<std::string> SplitInUseItems(const std::u16string& text);

// Runs `use` on the block (kInUseBlockBytes, created zero-filled when missing) while holding the
// list's mutex. False when the mutex cannot be taken within kInUseMutexWaitMs, the block cannot
// be mapped, or `use` returns false.
bool WithInUseBlock(const InUseListNames& names, const std::function<bool(uint8_t* block)>& use);

// The list's text (UTF-16), empty when it cannot be read.
std::u16string ReadInUseList(const InUseListNames& names);
