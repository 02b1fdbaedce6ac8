// Message-only windows seen from other processes.
//
// Every message-only window (parent HWND_MESSAGE) is published in the folder
// <runtime folder>/suite-win (created 0700) as two files named after the owner's pid and the
// window's handle value, so equally named windows of two processes never collide:
//   "<pid>-<handle hex>.sock"  a Unix datagram socket (mode 0600) on which the window receives
//   "<pid>-<handle hex>.info"  its class name, window name, owner pid and thread, the owner's
//                              start time and the creation time, written atomically
// The files are removed when the window is destroyed, when its thread ends and at normal
// process exit. Files of a process that is gone (its pid no longer runs the same process, by
// start time) are skipped and deleted by the next FindWindowEx.
//
// FindWindowEx(HWND_MESSAGE, nullptr, class, name) looks at the windows of this process and at
// the published ones of the user's other processes, and returns the most recently created
// match. A window of another process gets a handle of this process's table; PostMessage,
// SendMessage, SendMessageTimeout, IsWindow and GetWindowThreadProcessId work with it. Only
// the numbers cross: wParam and lParam of a pointer mean nothing in the other process.
//
// On the owner's side one reader thread per process receives the datagrams and hands them to
// the owner thread's queue: a posted message is queued with PostMessage, a sent message is run
// by the owner thread like a SendMessage from another thread, and the result travels back to
// the sender's own (autobound) socket. Ordering: messages posted from one thread of one process
// to one window arrive in the order they were posted.
//
// Trust: datagrams are accepted only with the kernel's credentials of a sender running as the
// same user (SO_PASSCRED / SCM_CREDENTIALS), on top of the 0700 folder; replies are checked the
// same way. A datagram of the wrong size, magic, version or kind is refused with a log line on
// stderr and counted; it never reaches a window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/window.h"

namespace platform {

// Where a message-only window of this process is published; empty when it is not.
std::string PublishedSocketPath(HWND hwnd);

// Datagrams refused by this process's reader since start (for diagnostics and tests).
uint64_t RemoteRefusedCount();

}  // namespace platform
