/*
 * Builds per-user shared-memory names. The user is the simulated id when one is set, otherwise the
 * effective user id; for example, user 1000's object "cam" becomes "/cam.1000".
 */
#include "platform/ipc/object_names.h"

#include <atomic>
#include <unistd.h>

namespace platform {
namespace {

std::atomic<uint32_t> g_simulated_user{kRealUser};

}  // namespace

uint32_t NamedObjectUser() {
  const uint32_t simulated = g_simulated_user.load();
  return simulated != kRealUser ? simulated : static_cast<uint32_t>(geteuid());
}

std::string SharedMemoryNameOf(std::string_view name) {
  return "/" + std::string(name) + "." + std::to_string(NamedObjectUser());
}

void SimulateNamedObjectUser(uint32_t uid) { g_simulated_user.store(uid); }

}  // namespace platform
