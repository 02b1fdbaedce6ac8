// The VCam channel: the names and the byte layout that the engine and the outside virtual camera
// share. Outside readers rely on every value here, so none of them may change.
//
// On this platform the block is the POSIX shared-memory object "/<kVCamMemoryName>.<uid>" and the
// mutex the object "/<kVCamMutexName>.<uid>" (every user of the machine has a channel of their own,
// platform/ipc/object_names.h), opened as platform/ipc/named_mutex.h describes; the receiver
// window is a published message-only window (platform/win/remote_window.h).
//
// Block layout (little-endian, kVCamBlockBytes in all):
//   offset 0   uint64  frame sequence number, +1 per frame written, 0 in a new block
//   offset 8   int32   width in pixels
//   offset 12  int32   height; negative = the first row in memory is the top row
//   offset 16  int32   length of the pixel data = |height| * stride
//   offset 20  int32   reserved, zero
//   offset 24  pixels: blue, green, red; rows of stride bytes (width * 3 padded to 4)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kVCamMutexName[] = "99BA1F90-CDA1-4CE5-9D27-16F1D0D1DB97";
inline constexpr char kVCamMemoryName[] = "18835FBB-27AA-4637-9983-A182A23D459C";
inline constexpr char kVCamReadyEventName[] = "B68D4C14-901F-4515-8E64-D38FC8919EA2";
inline constexpr char kVCamSizeRequestMessage[] = "D645AEF8-6CB4-4099-90A2-705A73643998";
inline constexpr char kVCamReceiverClass[] = "E8BDA8CF-6DA5-4B29-A09D-67B50A5673BF";
inline constexpr char kVCamReceiverWindow[] = "FD29B332-9FF5-41C7-87CC-8B349112C952";

inline constexpr std::size_t kVCamHeaderBytes = 24;
inline constexpr std::size_t kVCamPayloadCapacity = 720 * 480 * 3;  // 1,036,800
inline constexpr std::size_t kVCamBlockBytes = kVCamHeaderBytes + kVCamPayloadCapacity;
static_assert(kVCamBlockBytes == 1036824);

// Longest wait for the channel's mutex, in the writer and in a well-behaved reader: a stuck peer
// can delay a frame by at most this much.
inline constexpr uint32_t kVCamMutexWaitMs = 100;

// Largest side an outside program may ask for; larger or non-positive requests are dropped.
inline constexpr int kVCamMaxRequestedSide = 8192;

struct VCamHeader {
  uint64_t sequence;
  int32_t width;
  int32_t height;
  int32_t length;
  int32_t reserved;
};
static_assert(sizeof(VCamHeader) == kVCamHeaderBytes);

// The names of one channel. The engine always uses the defaults; tests give each run names of
// its own so that runs in parallel (and a real engine) never meet.
struct VCamChannelNames {
  std::string mutex = kVCamMutexName;
  std::string memory = kVCamMemoryName;
};

struct VCamReceiverNames {
  std::string window_class = kVCamReceiverClass;
  std::string window_name = kVCamReceiverWindow;
  std::string size_request_message = kVCamSizeRequestMessage;
  std::string ready_event = kVCamReadyEventName;
};
