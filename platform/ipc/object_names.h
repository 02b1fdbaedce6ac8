// Named objects belong to a user. Every user of a machine has objects of their own under the same
// names, so two users each run their own camera channel, and neither can reach or block the
// other's by creating a name first.
//
// The object "N" of the user with id U is the POSIX shared-memory object "/N.U" (U in decimal),
// created mode 0600 and owned by U. An object under that name owned by anyone else was put there
// by another user: it is refused, never opened (kErrorAccessDenied, the text names its owner).
// Readers and writers use the names as they always did; the user's id is added here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr uint32_t kErrorAccessDenied = 5;

// The user whose objects the names of this process refer to: its effective user id.
uint32_t NamedObjectUser();

// The shared-memory name ("/N.U") of the calling user's object "N".
std::string SharedMemoryNameOf(std::string_view name);

// For tests that cannot switch users: from now on the names of this process refer to the objects
// of `uid`, as if it ran as that user (the objects stay owned by the real user, who alone may
// open them). kRealUser goes back to the effective user id.
inline constexpr uint32_t kRealUser = UINT32_MAX;
void SimulateNamedObjectUser(uint32_t uid);

}  // namespace platform
