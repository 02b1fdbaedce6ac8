// Owners of the sound server client's objects, and a synchronous call helper for the threaded
// main loop. Internal to the mixer library.
#pragma once

#include <pulse/pulseaudio.h>

#include <memory>
#include <utility>

namespace blendery {

struct MainloopDeleter {
  void operator()(pa_threaded_mainloop* loop) const {
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }
};
using MainloopPtr = std::unique_ptr<pa_threaded_mainloop, MainloopDeleter>;

struct ContextDeleter {
  void operator()(pa_context* context) const {
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
using ContextPtr = std::unique_ptr<pa_context, ContextDeleter>;

struct OperationDeleter {
  void operator()(pa_operation* op) const { pa_operation_unref(op); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationDeleter>;

// Holds the main loop's lock for a scope. Must not be used on the main loop's own thread (its
// callbacks already run under the lock).
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(m_loop); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* m_loop;
};

// Waits (under the main loop's lock) until `op` has finished or was cancelled, which also happens
// when the connection fails. The callbacks of the operation must signal the main loop. Returns
// whether it finished normally; false for a null operation.
inline bool WaitFor(pa_threaded_mainloop* loop, pa_operation* raw) {
  if (!raw) return false;
  OperationPtr op(raw);
  while (pa_operation_get_state(op.get()) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
  return pa_operation_get_state(op.get()) == PA_OPERATION_DONE;
}

}  // namespace blendery
