// An object that is built on first use and never destroyed, kept in the library's own static
// storage rather than on the heap. Bookkeeping that a late destructor may still need (locks of
// thread managers torn down during static destruction) uses it: nothing is destroyed too early,
// and unloading the library leaves no heap block behind.
#pragma once

#include <new>

template <typename T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = new (storage) T();
  return *object;
}
