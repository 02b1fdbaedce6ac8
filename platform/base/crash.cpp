/*
 * Writes a minidump when the process dies from a fatal signal or std::terminate, then starts a
 * reporter program. Installation reserves every buffer in one mmap'd CrashState and prepares the
 * settings, system description and signal handlers, so the handler itself neither allocates nor
 * locks. On a crash the first thread to claim dumping_tid records its registers and reads
 * /proc/self/maps. It then stops every other thread one by one with a real-time signal to copy
 * their registers, and writes the streams through DumpWriter into a file named after the local
 * time. It patches in the header and directory last, launches the reporter, restores the default
 * action and lets the signal end the process.
 */
#include "platform/base/crash.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <typeinfo>

#include "platform/base/error.h"
#include "platform/base/paths.h"

#if !defined(__x86_64__)
#error "the crash handler writes x86-64 thread contexts only"
#endif

// Passed to execve, so the reporter inherits the process's environment.
extern char** environ;

namespace platform {
namespace {

// ---- The minidump format (little-endian, packed as the format defines it) ----

constexpr uint32_t kMdSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kMdVersion = 0xa793;
constexpr uint32_t kStreamThreadList = 3;
constexpr uint32_t kStreamModuleList = 4;
constexpr uint32_t kStreamMemoryList = 5;
constexpr uint32_t kStreamException = 6;
constexpr uint32_t kStreamSystemInfo = 7;
constexpr uint32_t kStreamMiscInfo = 15;
constexpr uint32_t kStreamAssertionInfo = 0x47670002;
constexpr uint32_t kStreamLinuxProcStatus = 0x47670004;
constexpr uint32_t kStreamLinuxMaps = 0x47670009;
constexpr uint32_t kCvSignatureElf = 0x4270454c;  // "BpEL": a build id follows
constexpr uint16_t kArchAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
constexpr uint32_t kMiscInfoProcessId = 0x1;

#pragma pack(push, 4)
struct MdLocation {
  uint32_t data_size;
  uint32_t rva;
};
struct MdMemoryDescriptor {
  uint64_t start_of_memory_range;
  MdLocation memory;
};
struct MdHeader {
  uint32_t signature, version, stream_count, stream_directory_rva, checksum, time_date_stamp;
  uint64_t flags;
};
struct MdDirectory {
  uint32_t stream_type;
  MdLocation location;
};
struct MdThread {
  uint32_t thread_id, suspend_count, priority_class, priority;
  uint64_t teb;
  MdMemoryDescriptor stack;
  MdLocation thread_context;
};
struct MdModule {
  uint64_t base_of_image;
  uint32_t size_of_image, checksum, time_date_stamp, module_name_rva;
  uint32_t version_info[13];
  MdLocation cv_record, misc_record;
  uint32_t reserved0[2], reserved1[2];
};
struct MdException {
  uint32_t exception_code, exception_flags;
  uint64_t exception_record, exception_address;
  uint32_t number_parameters, align;
  uint64_t exception_information[15];
};
struct MdExceptionStream {
  uint32_t thread_id, align;
  MdException exception_record;
  MdLocation thread_context;
};
struct MdSystemInfo {
  uint16_t processor_architecture, processor_level, processor_revision;
  uint8_t number_of_processors, product_type;
  uint32_t major_version, minor_version, build_number, platform_id, csd_version_rva;
  uint16_t suite_mask, reserved2;
  uint32_t vendor_id[3], version_information, feature_information, amd_extended_cpu_features;
};
struct MdMiscInfo {
  uint32_t size_of_info, flags1, process_id, process_create_time, process_user_time, process_kernel_time;
};
struct MdAssertionInfo {
  uint16_t expression[128], function[128], file[128];
  uint32_t line, type;
};
struct MdContextAmd64 {
  uint64_t p_home[6];
  uint32_t context_flags, mx_csr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t flt_save[512];
  uint8_t vector_register[26 * 16];
  uint64_t vector_control, debug_control, last_branch_to_rip, last_branch_from_rip,
      last_exception_to_rip, last_exception_from_rip;
};
#pragma pack(pop)
// These sizes pin each record to the format's layout; a field change that shifts the layout stops
// the build.
static_assert(sizeof(MdHeader) == 32 && sizeof(MdDirectory) == 12 && sizeof(MdThread) == 48);
static_assert(sizeof(MdModule) == 108 && sizeof(MdExceptionStream) == 168);
static_assert(sizeof(MdSystemInfo) == 56 && sizeof(MdMiscInfo) == 24 && sizeof(MdAssertionInfo) == 776);
static_assert(sizeof(MdContextAmd64) == 1232 && offsetof(MdContextAmd64, rip) == 248);

// ---- What the handler keeps ready ----

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFatalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);
// Each thread's alternate signal stack; with SA_ONSTACK the handler still has a stack when the
// thread's own stack overflowed.
constexpr size_t kAltStackBytes = 64 * 1024;
constexpr int kMaxThreads = 256;
constexpr int kMaxModules = 512;
// One stack region per thread, plus the two regions WriteMemoryAround may add (around the
// instruction and around the signal's address).
constexpr int kMaxMemoryRegions = kMaxThreads + 2;
// A maps file larger than this is cut at this size.
constexpr size_t kMapsCapacity = 1024 * 1024;
constexpr size_t kStackCaptureBytes = 64 * 1024;
constexpr uint64_t kAroundBytes = 256;
// The directory reserves this many entries; WriteDump adds at most nine streams.
constexpr int kMaxStreams = 10;
constexpr size_t kPathCapacity = 4096;
constexpr size_t kTerminateTextCapacity = 512;
// A thread that has not answered the capture signal within this time is left out of the dump.
constexpr long kCaptureWaitNs = 100 * 1000 * 1000;  // per thread

constexpr size_t kReporterTextCapacity = 16 * 1024;
constexpr size_t kMaxReporterArgs = 32;

// Where dumps go and what to start afterwards, ready for execve.
struct LaunchSettings {
  char dump_folder[kPathCapacity];
  char reporter_program[kPathCapacity];
  char text[kReporterTextCapacity];       // the argument strings, one after the other
  // Two extra slots: the program path first and the terminating null.
  char* argv[kMaxReporterArgs + 2];       // program, arguments, null; pointing into `text`
};

// context_rva and stack are filled by WriteThreads when the dump is written.
struct ThreadRecord {
  uint32_t tid;
  MdContextAmd64 context;
  uint32_t context_rva;
  MdMemoryDescriptor stack;
};

struct ModuleRecord {
  MdModule module;
};

struct CrashState {
  // Settings, prepared as the handler uses them.
  // Two copies, so that installing again never rewrites the one a crashing thread may be reading.
  LaunchSettings launch[2];
  // Index (0 or 1) of the launch copy the handler reads.
  std::atomic<int> active_launch;
  // Taken at installation, so the handler needs no time zone lookup.
  long utc_offset_s;
  MdSystemInfo system_info;
  char os_description[512];
  // SafeRead's pipe, made non-blocking in ReserveState.
  int read_pipe[2];
  int capture_signal;

  // Saved so that uninstalling puts them back.
  struct sigaction previous[kFatalCount];
  std::terminate_handler previous_terminate;

  // Crash-time state.
  std::atomic<int> dumping_tid;
  std::atomic<int> capture_tid;
  std::atomic<int> capture_done;
  // Slot in threads where the thread being captured stores its registers.
  int capture_slot;
  int hold;  // a futex word nobody ever changes: captured threads wait on it until the end
  char terminate_text[kTerminateTextCapacity];
  // Read once at crash time; every mapping lookup parses this text.
  char maps[kMapsCapacity];
  size_t maps_size;
  ThreadRecord threads[kMaxThreads];
  int thread_count;
  ModuleRecord modules[kMaxModules];
  int module_count;
  MdMemoryDescriptor memory[kMaxMemoryRegions];
  int memory_count;
  MdDirectory directory[kMaxStreams];
  int stream_count;
  char scratch[8192];
  uint16_t utf16[kPathCapacity];
};

CrashState* g_state = nullptr;  // mapped once, kept for the life of the process
std::atomic<bool> g_installed{false};
// Base of this thread's alternate stack mapping, guard page included.
thread_local void* t_alt_stack = nullptr;

// ---- Small async-signal-safe helpers ----

pid_t Tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Raw system calls: a sanitizer's wrappers would check the buffers (stack memory with its guard
// zones is copied on purpose) and are not made for signal handlers.
ssize_t RawWrite(int fd, const void* data, size_t size) { return syscall(SYS_write, fd, data, size); }
ssize_t RawRead(int fd, void* data, size_t size) { return syscall(SYS_read, fd, data, size); }

size_t StrLen(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Copies at most capacity - 1 bytes and always terminates, cutting a longer source.
void StrCopy(char* dst, size_t capacity, const char* src) {
  size_t n = 0;
  while (src[n] && n + 1 < capacity) {
    dst[n] = src[n];
    ++n;
  }
  dst[n] = 0;
}

// Fixed width with leading zeros; only the low digits are kept: 7 at width 2 gives "07", 1234 at
// width 2 gives "34".
void AppendDigits(char*& p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  p += width;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, unsigned& m, unsigned& d) {
  // Counts from a year that starts on 1 March, so leap days fall at a year's end; an era is 400
  // years of 146097 days. mp 0 is March, and mp 10 and 11 are January and February, which belong
  // to the next year, hence the (m <= 2) added to y.
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The name is 17 digits (year, month, day, hour, minute, second, milliseconds) plus ".dmp", 21
// characters, which fits name[32].
void FormatDumpName(char* out, size_t capacity, const char* folder, int year, unsigned month,
                    unsigned day, unsigned hour, unsigned minute, unsigned second, unsigned ms) {
  char name[32];
  char* p = name;
  AppendDigits(p, static_cast<unsigned>(year), 4);
  AppendDigits(p, month, 2);
  AppendDigits(p, day, 2);
  AppendDigits(p, hour, 2);
  AppendDigits(p, minute, 2);
  AppendDigits(p, second, 2);
  AppendDigits(p, ms, 3);
  memcpy(p, ".dmp", 5);
  StrCopy(out, capacity, folder);
  size_t n = StrLen(out);
  // The '/' is added only when there is room; a folder that fills capacity leaves no name.
  if (n + 1 < capacity) out[n++] = '/';
  StrCopy(out + n, capacity - n, name);
}

// Stops at the first non-hex character and leaves p there: "7f-" gives 0x7f with p on '-'.
uint64_t ParseHex(const char*& p, const char* end) {
  uint64_t v = 0;
  while (p < end) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    v = v * 16 + static_cast<uint64_t>(digit);
    ++p;
  }
  return v;
}

// Copies process memory through the kernel: an unreadable address fails instead of faulting.
bool SafeRead(void* dst, uint64_t address, size_t size) {
  if (size > sizeof(g_state->scratch)) return false;
  // Writing from the address into a pipe makes the kernel check it: an unreadable range fails the
  // write with an error instead of raising SIGSEGV.
  ssize_t written = RawWrite(g_state->read_pipe[1], reinterpret_cast<const void*>(address), size);
  if (written <= 0) return false;
  // Whatever was written is read back even when short, so the pipe is empty for the next call.
  ssize_t got = RawRead(g_state->read_pipe[0], dst, static_cast<size_t>(written));
  return written == static_cast<ssize_t>(size) && got == written;
}

// UTF-8 to UTF-16 into g_state->utf16; returns the number of units.
size_t ToUtf16(const char* s, size_t limit) {
  size_t out = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p && out + 2 < limit) {
    uint32_t cp = *p++;
    int extra = cp >= 0xF0 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : 0;
    if (extra) cp &= (0x3F >> extra);
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) cp = (cp << 6) | (*p++ & 0x3F);
    if (extra > 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      g_state->utf16[out++] = static_cast<uint16_t>(0xD800 + (cp >> 10));
      g_state->utf16[out++] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      g_state->utf16[out++] = static_cast<uint16_t>(cp);
    }
  }
  return out;
}

// ---- One /proc/self/maps line ----

struct Mapping {
  uint64_t start = 0, end = 0, offset = 0, inode = 0;
  bool readable = false;
  const char* path = nullptr;  // inside the maps buffer, not terminated
  size_t path_length = 0;
};

// Parses the line at `p` (up to `end`); moves `p` to the next line. False at the end.
bool NextMapping(const char*& p, const char* end, Mapping& m) {
  while (p < end) {
    const char* line_end = p;
    while (line_end < end && *line_end != '\n') ++line_end;
    const char* q = p;
    p = line_end < end ? line_end + 1 : end;
    m = Mapping();
    m.start = ParseHex(q, line_end);
    if (q >= line_end || *q != '-') continue;
    ++q;
    m.end = ParseHex(q, line_end);
    if (q + 5 >= line_end) continue;
    m.readable = q[1] == 'r';
    q += 6;
    m.offset = ParseHex(q, line_end);
    while (q < line_end && *q == ' ') ++q;
    while (q < line_end && *q != ' ') ++q;  // device
    while (q < line_end && *q == ' ') ++q;
    while (q < line_end && *q >= '0' && *q <= '9') m.inode = m.inode * 10 + static_cast<uint64_t>(*q++ - '0');
    while (q < line_end && *q == ' ') ++q;
    m.path = q;
    m.path_length = static_cast<size_t>(line_end - q);
    return true;
  }
  return false;
}

// The readable mapping holding `address`; false when there is none.
bool FindReadable(uint64_t address, Mapping& found) {
  const char* p = g_state->maps;
  const char* end = p + g_state->maps_size;
  Mapping m;
  while (NextMapping(p, end, m))
    if (address >= m.start && address < m.end) {
      found = m;
      return m.readable;
    }
  return false;
}

// The stack mapping of a thread whose stack pointer has run past its end (an overflow): the
// nearest readable mapping starting within one capture size above `address`.
bool FindStackAbove(uint64_t address, Mapping& found) {
  const char* p = g_state->maps;
  const char* end = p + g_state->maps_size;
  Mapping m;
  while (NextMapping(p, end, m))
    if (m.readable && m.start > address && m.start - address <= kStackCaptureBytes) {
      found = m;
      return true;
    }
  return false;
}

// Uses a raw openat and reads until end of file or until the buffer is full; anything beyond
// capacity is dropped.
void ReadProcFile(const char* path, char* buffer, size_t capacity, size_t& size) {
  size = 0;
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
  if (fd < 0) return;
  while (size < capacity) {
    ssize_t n = RawRead(fd, buffer + size, capacity - size);
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
}

// ---- Registers ----

void ContextFromUcontext(const void* raw, MdContextAmd64& c) {
  const auto* uc = static_cast<const ucontext_t*>(raw);
  const greg_t* r = uc->uc_mcontext.gregs;
  memset(&c, 0, sizeof(c));
  c.context_flags = kContextControl | kContextInteger | kContextSegments;
  c.cs = static_cast<uint16_t>(r[REG_CSGSFS] & 0xffff);
  c.gs = static_cast<uint16_t>((r[REG_CSGSFS] >> 16) & 0xffff);
  c.fs = static_cast<uint16_t>((r[REG_CSGSFS] >> 32) & 0xffff);
  c.eflags = static_cast<uint32_t>(r[REG_EFL]);
  c.rax = r[REG_RAX], c.rcx = r[REG_RCX], c.rdx = r[REG_RDX], c.rbx = r[REG_RBX];
  c.rsp = r[REG_RSP], c.rbp = r[REG_RBP], c.rsi = r[REG_RSI], c.rdi = r[REG_RDI];
  c.r8 = r[REG_R8], c.r9 = r[REG_R9], c.r10 = r[REG_R10], c.r11 = r[REG_R11];
  c.r12 = r[REG_R12], c.r13 = r[REG_R13], c.r14 = r[REG_R14], c.r15 = r[REG_R15];
  c.rip = r[REG_RIP];
  if (uc->uc_mcontext.fpregs) {
    c.context_flags |= kContextFloatingPoint;
    memcpy(c.flt_save, uc->uc_mcontext.fpregs, sizeof(c.flt_save));
    c.mx_csr = uc->uc_mcontext.fpregs->mxcsr;
  }
}

// ---- Stopping the other threads ----

void OnCaptureSignal(int, siginfo_t*, void* uc) {
  CrashState* s = g_state;
  // The tid check makes a capture signal arrive harmlessly late: a thread that answers after its
  // wait ran out finds another tid published and returns.
  if (!s || Tid() != s->capture_tid.load()) return;
  ThreadRecord& t = s->threads[s->capture_slot];
  ContextFromUcontext(uc, t.context);
  s->capture_done.store(1);
  // Hold still: the dump copies this thread's stack, and the process ends after the dump.
  for (;;) syscall(SYS_futex, &s->hold, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
}

// Polls every 200 microseconds until the captured thread sets capture_done or kCaptureWaitNs
// passes.
bool WaitCaptured() {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (g_state->capture_done.load()) return true;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long elapsed = (now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec);
    if (elapsed > kCaptureWaitNs) return false;
    timespec pause{0, 200 * 1000};
    nanosleep(&pause, nullptr);
  }
}

// Captures one thread at a time: slot and capture_done are set before the tid is published, so the
// handler sees them. A thread is counted only once it answered; a slot left by a thread that timed
// out is reused by the next one. All signals are masked while OnCaptureSignal runs.
void CaptureOtherThreads(pid_t self) {
  CrashState* s = g_state;
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = OnCaptureSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigfillset(&sa.sa_mask);
  sigaction(s->capture_signal, &sa, nullptr);

  const pid_t pid = getpid();
  int dir = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir < 0) return;
  char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, buffer, sizeof(buffer));
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      auto* entry = reinterpret_cast<const char*>(buffer + off);
      // Entries follow the linux_dirent64 layout: d_reclen sits at byte 16 and the name at byte
      // 19.
      const uint16_t reclen = *reinterpret_cast<const uint16_t*>(entry + 16);
      const char* name = entry + 19;
      off += reclen;
      if (name[0] < '0' || name[0] > '9') continue;
      pid_t tid = 0;
      for (const char* c = name; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      if (tid == self || s->thread_count >= kMaxThreads) continue;
      s->capture_slot = s->thread_count;
      s->capture_done.store(0);
      s->capture_tid.store(tid);
      if (syscall(SYS_tgkill, pid, tid, s->capture_signal) != 0) continue;
      if (WaitCaptured()) s->threads[s->thread_count++].tid = static_cast<uint32_t>(tid);
    }
  }
  // From now on a late capture signal finds no matching tid and returns at once.
  s->capture_tid.store(0);
  close(dir);
}

// ---- Writing the file ----

class DumpWriter {
 public:
  // m_pos follows the file offset, and each Append returns the position where its data starts,
  // which serves as the record's rva.
  explicit DumpWriter(int fd) : m_fd(fd) {}

  uint32_t Position() const { return m_pos; }

  uint32_t Append(const void* data, size_t size) {
    const uint32_t rva = m_pos;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
      ssize_t n = RawWrite(m_fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    // Only bytes actually written advance the position, so later offsets still match the file when
    // a write fails.
    m_pos += static_cast<uint32_t>(size - left);
    return rva;
  }

  void Zeros(size_t size) {
    static const char zeros[256] = {};
    while (size > 0) {
      const size_t n = size < sizeof(zeros) ? size : sizeof(zeros);
      Append(zeros, n);
      size -= n;
    }
  }

  void Align(uint32_t to) {
    if (m_pos % to) Zeros(to - m_pos % to);
  }

  // Writes process memory straight from its address, so the kernel reads it: a range that is
  // unreadable after all is filled with zeros instead of faulting.
  uint32_t AppendMemory(uint64_t address, size_t size) {
    const uint32_t rva = m_pos;
    size_t done = 0;
    while (done < size) {
      ssize_t n = RawWrite(m_fd, reinterpret_cast<const void*>(address + done), size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    m_pos += static_cast<uint32_t>(done);
    if (done < size) Zeros(size - done);
    return rva;
  }

  // Writes a 4-byte byte count (terminator excluded), the UTF-16 units, then a 2-byte zero, and
  // returns the offset of the count: "€" gives count 2.
  uint32_t AppendString(const char* utf8) {
    const size_t units = ToUtf16(utf8, kPathCapacity);
    Align(4);
    const uint32_t bytes = static_cast<uint32_t>(units * 2);
    const uint32_t rva = Append(&bytes, 4);
    Append(g_state->utf16, units * 2);
    const uint16_t terminator = 0;
    Append(&terminator, 2);
    return rva;
  }

  // The size is the current position minus rva, so this must be called right after the stream's
  // data and before anything else is appended.
  void AddStream(uint32_t type, uint32_t rva) {
    CrashState* s = g_state;
    if (s->stream_count >= kMaxStreams) return;
    s->directory[s->stream_count++] = MdDirectory{type, MdLocation{m_pos - rva, rva}};
  }

  // pwrite leaves the file offset alone, so it can patch earlier bytes without disturbing the
  // sequential appends.
  void PutAt(uint32_t offset, const void* data, size_t size) {
    syscall(SYS_pwrite64, m_fd, data, size, static_cast<off_t>(offset));
  }

 private:
  int m_fd;
  uint32_t m_pos = 0;
};

void AddMemoryRegion(uint64_t start, uint32_t size, uint32_t rva) {
  CrashState* s = g_state;
  if (s->memory_count < kMaxMemoryRegions) s->memory[s->memory_count++] = MdMemoryDescriptor{start, {size, rva}};
}

// Memory from `address - before` to `address + after`, kept inside the readable mapping.
void WriteMemoryAround(DumpWriter& w, uint64_t address) {
  Mapping m;
  if (!FindReadable(address, m)) return;
  uint64_t start = address >= m.start + kAroundBytes ? address - kAroundBytes : m.start;
  uint64_t end = address + kAroundBytes <= m.end ? address + kAroundBytes : m.end;
  for (int i = 0; i < g_state->memory_count; ++i) {
    const MdMemoryDescriptor& d = g_state->memory[i];
    if (start >= d.start_of_memory_range && end <= d.start_of_memory_range + d.memory.data_size) return;
  }
  w.Align(8);
  const uint32_t rva = w.AppendMemory(start, end - start);
  AddMemoryRegion(start, static_cast<uint32_t>(end - start), rva);
}

// First writes each thread's context and stack, then the list: a 4-byte count followed by one
// MdThread per thread. The stack runs from rsp rounded down to its page (0x5123 gives 0x5000) up
// to 64 KiB or the mapping's end.
void WriteThreads(DumpWriter& w) {
  CrashState* s = g_state;
  const long page = 4096;
  for (int i = 0; i < s->thread_count; ++i) {
    ThreadRecord& t = s->threads[i];
    w.Align(16);
    t.context_rva = w.Append(&t.context, sizeof(t.context));
    t.stack = MdMemoryDescriptor{};
    Mapping m;
    if (FindReadable(t.context.rsp, m) || FindStackAbove(t.context.rsp, m)) {
      uint64_t start = t.context.rsp & ~static_cast<uint64_t>(page - 1);
      // After FindStackAbove, rsp lies below the mapping, so the copy starts at the mapping
      // instead.
      if (start < m.start) start = m.start;
      uint64_t size = m.end - start;
      if (size > kStackCaptureBytes) size = kStackCaptureBytes;
      w.Align(16);
      const uint32_t rva = w.AppendMemory(start, size);
      t.stack = MdMemoryDescriptor{start, {static_cast<uint32_t>(size), rva}};
      AddMemoryRegion(start, static_cast<uint32_t>(size), rva);
    }
  }
  w.Align(8);
  const uint32_t list = w.Position();
  const uint32_t count = static_cast<uint32_t>(s->thread_count);
  w.Append(&count, 4);
  for (int i = 0; i < s->thread_count; ++i) {
    MdThread record{};
    record.thread_id = s->threads[i].tid;
    record.stack = s->threads[i].stack;
    record.thread_context = MdLocation{sizeof(MdContextAmd64), s->threads[i].context_rva};
    w.Append(&record, sizeof(record));
  }
  w.AddStream(kStreamThreadList, list);
}

// Finds the GNU build id of the ELF image mapped at `base`; returns its length (0: none).
size_t ReadBuildId(uint64_t base, uint8_t* id, size_t capacity) {
  Elf64_Ehdr eh;
  if (!SafeRead(&eh, base, sizeof(eh)) || memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum > 128)
    return 0;
  Elf64_Phdr ph[128];
  if (!SafeRead(ph, base + eh.e_phoff, sizeof(Elf64_Phdr) * eh.e_phnum)) return 0;
  uint64_t min_load = UINT64_MAX;
  for (int i = 0; i < eh.e_phnum; ++i)
    if (ph[i].p_type == PT_LOAD && (ph[i].p_vaddr & ~0xfffULL) < min_load) min_load = ph[i].p_vaddr & ~0xfffULL;
  if (min_load == UINT64_MAX) return 0;
  const uint64_t bias = base - min_load;
  for (int i = 0; i < eh.e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    size_t size = ph[i].p_memsz < sizeof(g_state->scratch) ? ph[i].p_memsz : sizeof(g_state->scratch);
    if (!SafeRead(g_state->scratch, bias + ph[i].p_vaddr, size)) continue;
    size_t off = 0;
    while (off + sizeof(Elf64_Nhdr) <= size) {
      Elf64_Nhdr nh;
      memcpy(&nh, g_state->scratch + off, sizeof(nh));
      const size_t name_at = off + sizeof(nh);
      const size_t desc_at = name_at + ((nh.n_namesz + 3) & ~3u);
      const size_t next = desc_at + ((nh.n_descsz + 3) & ~3u);
      if (next > size) break;
      if (nh.n_type == NT_GNU_BUILD_ID && nh.n_namesz == 4 && memcmp(g_state->scratch + name_at, "GNU", 4) == 0) {
        const size_t n = nh.n_descsz < capacity ? nh.n_descsz : capacity;
        memcpy(id, g_state->scratch + desc_at, n);
        return n;
      }
      off = next;
    }
  }
  return 0;
}

// A mapping starts a module when its path is absolute, its offset is 0, it is readable and its
// first bytes are the ELF magic. The name string and the "BpEL" record with the build id are
// written before the list, which comes last as a count and the MdModule records.
void WriteModules(DumpWriter& w) {
  CrashState* s = g_state;
  s->module_count = 0;
  const char* p = s->maps;
  const char* end = p + s->maps_size;
  Mapping m;
  char path[kPathCapacity];
  while (NextMapping(p, end, m)) {
    if (m.path_length == 0 || m.path[0] != '/' || m.offset != 0 || !m.readable) continue;
    if (m.path_length >= sizeof(path) || s->module_count >= kMaxModules) continue;
    memcpy(path, m.path, m.path_length);
    path[m.path_length] = 0;
    uint8_t magic[4];
    if (!SafeRead(magic, m.start, 4) || memcmp(magic, ELFMAG, SELFMAG) != 0) continue;
    // The image runs over the following mappings of the same file.
    uint64_t image_end = m.end;
    const char* q = p;
    Mapping next;
    // A mapping that does not continue the image is consumed only from q; p moves past matching
    // mappings alone, so the outer loop still reads that mapping.
    while (NextMapping(q, end, next) && next.inode == m.inode && next.path_length == m.path_length &&
           memcmp(next.path, m.path, m.path_length) == 0) {
      image_end = next.end;
      p = q;
    }
    MdModule& mod = s->modules[s->module_count++].module;
    memset(&mod, 0, sizeof(mod));
    mod.base_of_image = m.start;
    mod.size_of_image = static_cast<uint32_t>(image_end - m.start);
    mod.module_name_rva = w.AppendString(path);
    uint8_t id[64];
    const size_t id_size = ReadBuildId(m.start, id, sizeof(id));
    w.Align(4);
    const uint32_t cv = w.Append(&kCvSignatureElf, 4);
    w.Append(id, id_size);
    mod.cv_record = MdLocation{static_cast<uint32_t>(4 + id_size), cv};
  }
  w.Align(8);
  const uint32_t list = w.Position();
  const uint32_t count = static_cast<uint32_t>(s->module_count);
  w.Append(&count, 4);
  for (int i = 0; i < s->module_count; ++i) w.Append(&s->modules[i].module, sizeof(MdModule));
  w.AddStream(kStreamModuleList, list);
}

// Lists the regions gathered so far, so it must follow WriteThreads and both WriteMemoryAround
// calls.
void WriteMemoryList(DumpWriter& w) {
  CrashState* s = g_state;
  w.Align(8);
  const uint32_t list = w.Position();
  const uint32_t count = static_cast<uint32_t>(s->memory_count);
  w.Append(&count, 4);
  w.Append(s->memory, sizeof(MdMemoryDescriptor) * s->memory_count);
  w.AddStream(kStreamMemoryList, list);
}

// threads[0] is the crashing thread; the signal number goes in exception_code and si_code in
// exception_flags.
void WriteException(DumpWriter& w, int signal, const siginfo_t* info) {
  CrashState* s = g_state;
  MdExceptionStream e{};
  e.thread_id = s->threads[0].tid;
  e.exception_record.exception_code = static_cast<uint32_t>(signal);
  e.exception_record.exception_flags = static_cast<uint32_t>(info ? info->si_code : 0);
  // A signal sent by a process (abort, kill) carries no address: its place is the instruction.
  const bool sent = !info || info->si_code <= 0;
  e.exception_record.exception_address =
      sent ? s->threads[0].context.rip : reinterpret_cast<uint64_t>(info->si_addr);
  e.thread_context = MdLocation{sizeof(MdContextAmd64), s->threads[0].context_rva};
  w.Align(8);
  const uint32_t rva = w.Append(&e, sizeof(e));
  w.AddStream(kStreamException, rva);
}

void WriteSystemInfo(DumpWriter& w) {
  MdSystemInfo info = g_state->system_info;
  info.csd_version_rva = w.AppendString(g_state->os_description);
  w.Align(8);
  const uint32_t rva = w.Append(&info, sizeof(info));
  w.AddStream(kStreamSystemInfo, rva);
}

void WriteMiscInfo(DumpWriter& w) {
  MdMiscInfo misc{};
  misc.size_of_info = sizeof(misc);
  misc.flags1 = kMiscInfoProcessId;
  misc.process_id = static_cast<uint32_t>(getpid());
  w.Align(8);
  const uint32_t rva = w.Append(&misc, sizeof(misc));
  w.AddStream(kStreamMiscInfo, rva);
}

void WriteTextStream(DumpWriter& w, uint32_t type, const char* data, size_t size) {
  w.Align(8);
  const uint32_t rva = w.Append(data, size);
  w.AddStream(type, rva);
}

// Writes only after OnTerminate stored a text; the text goes into the expression field, cut to 127
// units and zero-terminated.
void WriteAssertion(DumpWriter& w) {
  CrashState* s = g_state;
  if (!s->terminate_text[0]) return;
  MdAssertionInfo a{};
  const size_t units = ToUtf16(s->terminate_text, 128);
  memcpy(a.expression, s->utf16, units * 2);
  w.Align(8);
  const uint32_t rva = w.Append(&a, sizeof(a));
  w.AddStream(kStreamAssertionInfo, rva);
}

// Zeros for the header and directory are written first, and the real ones are patched in at the
// end. A dump cut short therefore keeps a zero signature.
void WriteDump(int fd, int signal, const siginfo_t* info, timespec now) {
  CrashState* s = g_state;
  DumpWriter w(fd);
  s->stream_count = 0;
  s->memory_count = 0;
  MdHeader header{};
  w.Append(&header, sizeof(header));
  w.Zeros(sizeof(MdDirectory) * kMaxStreams);

  WriteThreads(w);
  if (s->threads[0].context.rip) WriteMemoryAround(w, s->threads[0].context.rip);
  // A positive si_code means the kernel raised the signal, so si_addr is meaningful only for these
  // four signals.
  const bool has_address = info && info->si_code > 0 &&
                           (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE);
  if (has_address) WriteMemoryAround(w, reinterpret_cast<uint64_t>(info->si_addr));
  WriteMemoryList(w);
  WriteException(w, signal, info);
  WriteModules(w);
  WriteSystemInfo(w);
  WriteMiscInfo(w);
  WriteTextStream(w, kStreamLinuxMaps, s->maps, s->maps_size);
  size_t status_size = 0;
  ReadProcFile("/proc/self/status", s->scratch, sizeof(s->scratch), status_size);
  WriteTextStream(w, kStreamLinuxProcStatus, s->scratch, status_size);
  WriteAssertion(w);

  header.signature = kMdSignature;
  header.version = kMdVersion;
  header.stream_count = static_cast<uint32_t>(s->stream_count);
  header.stream_directory_rva = sizeof(MdHeader);
  header.time_date_stamp = static_cast<uint32_t>(now.tv_sec);
  w.PutAt(sizeof(MdHeader), s->directory, sizeof(MdDirectory) * s->stream_count);
  w.PutAt(0, &header, sizeof(header));
}

// Local time comes from the offset cached at installation. A negative remainder moves to the
// previous day: -1 gives day -1 and second 86399. Second 45296 of a day gives 12, 34, 56. O_TRUNC
// overwrites a dump of the same name, and O_NOFOLLOW refuses a link.
int OpenDumpFile(timespec now) {
  const int64_t local = static_cast<int64_t>(now.tv_sec) + g_state->utc_offset_s;
  int64_t days = local / 86400;
  int64_t secs = local % 86400;
  if (secs < 0) secs += 86400, --days;
  int year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  char path[kPathCapacity];
  const LaunchSettings& launch = g_state->launch[g_state->active_launch.load()];
  FormatDumpName(path, sizeof(path), launch.dump_folder, year, month, day, static_cast<unsigned>(secs / 3600),
                 static_cast<unsigned>(secs / 60 % 60), static_cast<unsigned>(secs % 60),
                 static_cast<unsigned>(now.tv_nsec / 1000000));
  return static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
}

void StartReporter() {
  CrashState* s = g_state;
  const LaunchSettings& launch = s->launch[s->active_launch.load()];
  if (!launch.reporter_program[0]) return;
  // A raw clone: glibc's fork would run atfork handlers and take the allocator's locks.
  long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  // The child empties its signal mask, which it inherits from the handler and which would
  // otherwise survive execve. It exits with 127 when execve fails; the parent does not wait for
  // it.
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, _NSIG / 8);
    syscall(SYS_execve, launch.reporter_program, launch.argv, environ);
    syscall(SYS_exit_group, 127);
  }
}

void RestoreDefault(int signal) {
  struct sigaction sa;
  memset(&sa, 0, sizeof(sa));
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(signal, &sa, nullptr);
}

void OnFatalSignal(int signal, siginfo_t* info, void* uc) {
  CrashState* s = g_state;
  const pid_t self = Tid();
  int expected = 0;
  // Only the first thread to arrive dumps; one that finds its own tid already there skips the dump
  // and goes straight to the default action.
  if (!s->dumping_tid.compare_exchange_strong(expected, self)) {
    if (expected != self) {
      // Another thread is writing a dump; the process ends when it is done.
      for (;;) syscall(SYS_futex, &s->hold, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
  } else {
    // Slot 0 is the crashing thread; captured threads follow it.
    s->thread_count = 1;
    s->threads[0].tid = static_cast<uint32_t>(self);
    ContextFromUcontext(uc, s->threads[0].context);
    // Maps are read before capturing, because every later lookup for every thread uses this copy.
    ReadProcFile("/proc/self/maps", s->maps, sizeof(s->maps), s->maps_size);
    CaptureOtherThreads(self);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int fd = OpenDumpFile(now);
    if (fd >= 0) {
      WriteDump(fd, signal, info, now);
      close(fd);
    }
    StartReporter();
  }
  // With the default action back, a fault repeats on return and ends the process; a sent signal or
  // SIGABRT is sent again.
  RestoreDefault(signal);
  // A signal sent by a process does not come back by itself; a fault repeats on return.
  if (!info || info->si_code <= 0 || signal == SIGABRT) syscall(SYS_tgkill, getpid(), self, signal);
}

// Stores the uncaught exception's type and what() text, or a fixed message when there is none,
// then aborts. The SIGABRT handler puts that text into the assertion stream. A text already stored
// is kept.
[[noreturn]] void OnTerminate() {
  CrashState* s = g_state;
  if (s && !s->terminate_text[0] && !std::current_exception()) {
    StrCopy(s->terminate_text, sizeof(s->terminate_text), "terminate called without an active exception");
  } else if (s && !s->terminate_text[0]) {
    const char* type = "unknown";
    const char* what = "";
    char* demangled = nullptr;
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
      int status = 0;
      demangled = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
      type = demangled ? demangled : t->name();
    }
    if (std::exception_ptr e = std::current_exception()) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
      }
    }
    snprintf(s->terminate_text, sizeof(s->terminate_text), "uncaught exception %s: %s", type, what);
    std::free(demangled);
  }
  std::abort();
}

// ---- Preparing at installation ----

void Cpuid(uint32_t leaf, uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
  // ecx is set to 0 to choose the first subleaf.
  __asm__ volatile("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
}

void PrepareSystemInfo(CrashState* s) {
  MdSystemInfo& info = s->system_info;
  memset(&info, 0, sizeof(info));
  info.processor_architecture = kArchAmd64;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  info.number_of_processors = static_cast<uint8_t>(cpus > 255 ? 255 : cpus < 1 ? 1 : cpus);
  info.platform_id = kPlatformLinux;
  uint32_t a, b, c, d;
  Cpuid(0, a, b, c, d);
  // The vendor string spans ebx, edx and ecx in that order.
  info.vendor_id[0] = b, info.vendor_id[1] = d, info.vendor_id[2] = c;
  Cpuid(1, a, b, c, d);
  info.version_information = a;
  info.feature_information = d;
  // The extended family is added only for family 0xf, and the extended model for family 6 or 0xf
  // and above. For eax 0x000906EA: family 6, model 0x9E, revision 0x9E0A.
  uint32_t family = (a >> 8) & 0xf, model = (a >> 4) & 0xf;
  if (family == 0xf) family += (a >> 20) & 0xff;
  if (family == 0x6 || family >= 0xf) model += ((a >> 16) & 0xf) << 4;
  info.processor_level = static_cast<uint16_t>(family);
  info.processor_revision = static_cast<uint16_t>((model << 8) | (a & 0xf));
  utsname u{};
  if (uname(&u) == 0) {
    // Reads up to three dot-separated numbers and stops at anything else: "2.7-x" gives 2, 7, 0.
    unsigned parts[3] = {0, 0, 0};
    const char* p = u.release;
    for (int i = 0; i < 3 && *p; ++i) {
      while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + static_cast<unsigned>(*p++ - '0');
      if (*p == '.') ++p;
      else break;
    }
    info.major_version = parts[0], info.minor_version = parts[1], info.build_number = parts[2];
    snprintf(s->os_description, sizeof(s->os_description), "%s %s %s %s", u.sysname, u.release, u.version,
             u.machine);
  }
}

// Seconds east of UTC at installation; every dump uses this value.
long LocalUtcOffset() {
  time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// Mapped once and never released, so the handler can always reach it. The pipe is non-blocking, so
// SafeRead never waits. The capture signal is the one CrashCaptureSignal reports.
CrashState* ReserveState() {
  if (g_state) return g_state;
  void* p = mmap(nullptr, sizeof(CrashState), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* s = new (p) CrashState;  // mmap gives zeroed pages; touching them all would cost memory
  if (pipe2(s->read_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    munmap(p, sizeof(CrashState));
    return nullptr;
  }
  s->capture_signal = SIGRTMAX - 1;
  g_state = s;
  return s;
}

// argv points into this same LaunchSettings, with argv[0] the program path. More than 32
// arguments, or argument text over 16 KiB, fails.
bool PrepareLaunch(const CrashHandlerSettings& settings, LaunchSettings& launch) {
  if (settings.reporter_args.size() > kMaxReporterArgs) return false;
  StrCopy(launch.dump_folder, sizeof(launch.dump_folder), settings.dump_folder.c_str());
  StrCopy(launch.reporter_program, sizeof(launch.reporter_program), settings.reporter_program.c_str());
  size_t used = 0;
  size_t n = 0;
  launch.argv[n++] = launch.reporter_program;
  for (const std::string& arg : settings.reporter_args) {
    if (used + arg.size() + 1 > sizeof(launch.text)) return false;
    memcpy(launch.text + used, arg.c_str(), arg.size() + 1);
    launch.argv[n++] = launch.text + used;
    used += arg.size() + 1;
  }
  launch.argv[n] = nullptr;
  return true;
}

bool PrepareFolder(const std::string& folder) {
  if (!CreateDirectories(folder)) return false;
  return chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

// Can be called again to change settings. The new ones go into the unused copy before
// active_launch switches to it. Signal handlers and the terminate handler are set only on the
// first installation. The + 32 leaves room for '/' and the 21-character file name.
bool InstallCrashHandler(const CrashHandlerSettings& settings) {
  if (settings.dump_folder.empty() || settings.dump_folder.size() + 32 >= kPathCapacity ||
      settings.reporter_program.size() >= kPathCapacity) {
    SetLastError(kErrorInvalidParameter, "crash handler: the dump folder or reporter path is empty or too long");
    return false;
  }
  if (!PrepareFolder(settings.dump_folder)) {
    SetLastError(static_cast<uint32_t>(errno), "crash handler: cannot create the dump folder " + settings.dump_folder);
    return false;
  }
  CrashState* s = ReserveState();
  if (!s) {
    SetLastError(static_cast<uint32_t>(errno), "crash handler: cannot reserve its memory");
    return false;
  }
  const int next = 1 - s->active_launch.load();
  if (!PrepareLaunch(settings, s->launch[next])) {
    SetLastError(kErrorInvalidParameter, "crash handler: the reporter's arguments are too long or too many");
    return false;
  }
  s->active_launch.store(next);
  s->utc_offset_s = LocalUtcOffset();
  PrepareSystemInfo(s);

  // Only the calling thread gets an alternate stack here.
  InstallThreadCrashStack();
  if (!g_installed.load()) {
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // While the handler runs on a thread, the other fatal signals are held back on that thread.
    for (int sig : kFatalSignals) sigaddset(&sa.sa_mask, sig);
    for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &sa, &s->previous[i]);
    s->previous_terminate = std::set_terminate(OnTerminate);
    g_installed.store(true);
  }
  return true;
}

// Puts the saved actions and terminate handler back; the state and alternate stacks stay.
void UninstallCrashHandler() {
  if (!g_installed.exchange(false)) return;
  CrashState* s = g_state;
  for (int i = 0; i < kFatalCount; ++i) sigaction(kFatalSignals[i], &s->previous[i], nullptr);
  std::set_terminate(s->previous_terminate);
}

bool CrashHandlerInstalled() { return g_installed.load(); }

// Builds a name in the same format as the dumps, so callers can predict or match their file names.
std::string CrashDumpFileName(const std::string& dump_folder, int year, int month, int day, int hour, int minute,
                              int second, int millisecond) {
  char path[kPathCapacity];
  FormatDumpName(path, sizeof(path), dump_folder.c_str(), year, static_cast<unsigned>(month),
                 static_cast<unsigned>(day), static_cast<unsigned>(hour), static_cast<unsigned>(minute),
                 static_cast<unsigned>(second), static_cast<unsigned>(millisecond));
  return path;
}

// Does nothing when the thread already has an alternate stack, whoever set it. The guard page lies
// below the stack, since the stack grows down into it.
void InstallThreadCrashStack() {
  if (t_alt_stack) return;
  stack_t current{};
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const size_t guard = 4096;
  void* p = mmap(nullptr, kAltStackBytes + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  mprotect(p, guard, PROT_NONE);  // an overflowing handler faults instead of writing past the stack
  stack_t st{};
  st.ss_sp = static_cast<char*>(p) + guard;
  st.ss_size = kAltStackBytes;
  if (sigaltstack(&st, nullptr) != 0) {
    munmap(p, kAltStackBytes + guard);
    return;
  }
  t_alt_stack = p;
}

// Removes only a stack made by InstallThreadCrashStack on this thread; the size includes the guard
// page.
void RemoveThreadCrashStack() {
  if (!t_alt_stack) return;
  stack_t st{};
  st.ss_flags = SS_DISABLE;
  sigaltstack(&st, nullptr);
  munmap(t_alt_stack, kAltStackBytes + 4096);
  t_alt_stack = nullptr;
}

// Matches the capture_signal set in ReserveState.
int CrashCaptureSignal() { return SIGRTMAX - 1; }

}  // namespace platform
