// Any bytes handed to the image core's picture loaders decode to a picture whose frames are all
// usable, or are refused; nothing crashes or reads outside its buffers. The first input byte
// picks the requested size and fit mode, the rest is the picture, read through a stream and
// through a file, and drawn into a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Common/LogWriter.h"
#include "engine/imagecore/MyImageFiles.h"
#include "engine/imagecore/PictureCodec.h"
#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"
#include "platform/com/unknwn.h"

using namespace platform;

namespace {

#define CHECK(cond)                \
  do {                             \
    if (!(cond)) __builtin_trap(); \
  } while (0)

// Larger inputs add nothing the fuzzer cannot reach with smaller ones, only time.
constexpr size_t kMaxInput = 64 * 1024;
// Pictures above this many canvas pixels are loaded and shown once, not driven through time.
constexpr int64_t kLargeCanvas = int64_t{1} << 22;

class ReadOnlyStream final : public IStream {
 public:
  explicit ReadOnlyStream(std::string bytes) : m_bytes(std::move(bytes)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IStream) {
      *ppv = this;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
    const size_t n = std::min<size_t>(cb, m_bytes.size() - m_pos);
    std::memcpy(pv, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read) *read = static_cast<ULONG>(n);
    return n == cb ? S_OK : S_FALSE;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(int64_t, DWORD, uint64_t*) override { return E_NOTIMPL; }
  HRESULT SetSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(uint64_t, uint64_t, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string m_bytes;
  size_t m_pos = 0;
};

const std::string& WorkDir() { return FuzzWorkDir("picture"); }

// Every frame the picture hands out must be a whole top-down 24-bit buffer of the size asked for.
void CheckFrame(const CMyBmpData* frame, int width, int height) {
  if (frame == nullptr) return;  // a frame that could not be built; callers skip it
  CHECK(frame->Bits() != nullptr);
  CHECK(frame->IsTopDown());
  CHECK(frame->Width() > 0 && frame->Width() % 4 == 0);
  CHECK(frame->Capacity() >= frame->ImageSize());
  if (width != 0 && height != 0) {
    CHECK(frame->Width() == (width & ~3));
    CHECK(frame->AbsHeight() == height);
  }
  // Touch the last byte so that a short buffer shows up under the address sanitizer.
  volatile uint8_t last = frame->Bits()[frame->ImageSize() - 1];
  (void)last;
}

void Drive(CMyImageFile* image, int width, int height, bool large) {
  if (image == nullptr) return;
  const uint32_t duration = image->GetDuration();
  CHECK(duration > 0);
  CheckFrame(image->GetFrame(0), width, height);
  if (large) return;
  // Forwards, past the end and backwards again: the on-demand decoder recomposes from the start.
  for (uint32_t t : {duration / 3, duration - 1, duration, duration * 2 + 7, 0u, duration / 2}) {
    CheckFrame(image->GetFrame(t), width, height);
  }
  image->ResetClock();
  CheckFrame(image->GetCurrentFrame(), width, height);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    CLogWriter::Instance().SetDebuggerStream(nullptr);  // the "Load gif" lines
    return true;
  }();
  (void)quiet;
  if (size < 1 || size > kMaxInput) return 0;
  // Requested sizes: native, small, and one not a multiple of 4; all three fit modes.
  static const int kSizes[][2] = {{0, 0}, {32, 24}, {18, 10}, {64, -48}};
  const int width = kSizes[data[0] & 3][0];
  const int height = kSizes[data[0] & 3][1];
  const int fit = (data[0] >> 2) % 3;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  bool large = false;
  if (auto picture = pictoria::PictureSource::Open(bytes)) {
    large = int64_t{picture->Width()} * picture->Height() > kLargeCanvas;
  }
  const int abs_height = height < 0 ? -height : height;

  ReadOnlyStream stream(bytes);
  std::unique_ptr<CMyImageFile> from_stream(pictoria::LoadImageFromStream(&stream, width, height, fit));
  Drive(from_stream.get(), width, abs_height, large);

  const std::string path = WorkDir() + "/input.pic";
  CHECK(WriteFileAtomic(path, bytes));
  std::unique_ptr<CMyImageFile> from_file(pictoria::LoadImageFromFile(path.c_str(), width, height, fit));
  Drive(from_file.get(), width, abs_height, large);
  // Both loaders agree on what is a picture.
  CHECK((from_stream == nullptr) == (from_file == nullptr));

  CMyBmpData target;
  CHECK(target.Alloc(40, -30) != nullptr);
  (void)pictoria::DrawPicture(&target, bytes, fit);
  return 0;
}
