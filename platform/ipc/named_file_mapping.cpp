/*
 * Wraps a shared-memory object of the mapping kind in a movable handle. Create and Open fill in a
 * request and leave opening, sizing and locking to SharedObject::Acquire. Every accessor falls
 * back to an empty value when the handle is closed or was never acquired. Only Create sets the
 * last error on success, to tell whether the block was new.
 */
#include "platform/ipc/named_file_mapping.h"

#include "platform/base/error.h"
#include "platform/ipc/shared_object.h"

namespace platform {

NamedFileMapping::NamedFileMapping() = default;
NamedFileMapping::~NamedFileMapping() = default;
NamedFileMapping::NamedFileMapping(NamedFileMapping&& other) noexcept = default;
NamedFileMapping& NamedFileMapping::operator=(NamedFileMapping&& other) noexcept = default;

NamedFileMapping NamedFileMapping::Create(std::string_view name, std::size_t size) {
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Mapping;
  request.disposition = ipc_detail::Disposition::CreateOrOpen;
  request.size = size;
  NamedFileMapping result;
  result.m_object = ipc_detail::SharedObject::Acquire(request);
  if (result.m_object) {
    // Acquire has already refused an existing block of another size, so reaching here means the
    // sizes match. The error code only reports that the block was shared, not a failure.
    if (result.m_object->AlreadyExisted())
      SetLastError(kErrorAlreadyExists, "the named file mapping already existed");
    else
      SetLastError(0);
  }
  return result;
}

NamedFileMapping NamedFileMapping::Open(std::string_view name) {
  ipc_detail::AcquireRequest request;
  request.name = name;
  request.kind = ipc_detail::ObjectKind::Mapping;
  request.disposition = ipc_detail::Disposition::OpenExisting;
  NamedFileMapping result;
  result.m_object = ipc_detail::SharedObject::Acquire(request);
  return result;
}

bool NamedFileMapping::AlreadyExisted() const { return m_object && m_object->AlreadyExisted(); }

const std::string& NamedFileMapping::Name() const {
  static const std::string kNone;
  return m_object ? m_object->Name() : kNone;
}

void* NamedFileMapping::Data() const { return m_object ? m_object->Base() : nullptr; }
std::size_t NamedFileMapping::Size() const { return m_object ? m_object->Size() : 0; }
bool NamedFileMapping::ClaimSoleWriter(int* holder_pid) {
  if (!m_object) {
    SetLastError(kErrorInvalidHandle, "claim on a closed named file mapping");
    return false;
  }
  return m_object->ClaimSoleWriter(holder_pid);
}

// Resetting destroys the SharedObject, which drops this handle's locks, a sole-writer claim
// included, and removes the name if no other holder remains.
void NamedFileMapping::Close() { m_object.reset(); }

}  // namespace platform
