// Inside the registry: one hive as a tree in memory, and its text form (see registry.h for the
// format). Not thread-safe by itself; registry.cpp loads a fresh tree for every call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace platform::hive {

struct Value {
  std::string name;  // "" is the default value
  DWORD type = 0;
  std::string data;  // REG_SZ: the text without terminator; other types: the bytes as stored
};

struct Key {
  std::string name;
  std::vector<Value> values;
  std::vector<std::unique_ptr<Key>> subkeys;

  Key* FindSubkey(std::string_view name) const;
  Value* FindValue(std::string_view name);
  // The subkey named `name` (case kept), created at the end when missing.
  Key& SubkeyOrNew(std::string_view name, bool* created = nullptr);
  bool RemoveSubkey(std::string_view name);
  bool RemoveValue(std::string_view name);
  // Sets a value; false when it already held exactly this type and data.
  bool SetValue(std::string_view name, DWORD type, std::string data);
  // The key at `path` below this one, or null.
  Key* Find(const std::vector<std::string>& path);
};

struct ParseError {
  int line = 0;  // 1-based
  std::string reason;
};

// Parses a hive file into `root` (which must be empty). False with *error filled on the first
// fault; `root` is then incomplete and must not be written back.
bool Parse(std::string_view text, Key& root, ParseError* error);

// The file text of a hive; `title` goes into the heading comment.
std::string Serialize(const Key& root, std::string_view title);

// True when a key name is usable: not empty, no '\', no control characters.
bool IsValidKeyName(std::string_view name);

}  // namespace platform::hive
