// Shared resource objects of a skin: pictures and styles are handed out by entry name and, on a
// skin switch, reloaded in place from the new archive's bytes.
#pragma once

#include <cstddef>

class IRescObject {
 public:
  virtual ~IRescObject() = default;
  // Rebuilds the object from an entry's bytes; false when they make no valid object (the
  // object is then empty: it draws nothing).
  virtual bool Reload(const void* data, size_t size) = 0;
};
