// Integrity labels. The original platform lets sandboxed (low-integrity) programs open the
// suite's named objects once they carry a low-integrity label. This platform has no integrity
// levels: access is decided by the objects' owner and mode (0600) alone, so labelling has
// nothing to do and always succeeds. Callers keep their labelling steps as written.
#pragma once

namespace platform {

template <class NamedObject>
bool SetLowIntegrityLabel(const NamedObject& /*object*/) {
  return true;
}

}  // namespace platform
