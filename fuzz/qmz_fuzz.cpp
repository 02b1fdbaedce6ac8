// QMZ files come from downloads and effect folders: any bytes must open or be refused cleanly,
// and an opened file must read, seek and extract consistently with itself. The input is the
// file; its last bytes also steer the seeks and reads.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/qmzfile/QMZFile.h"
#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"

using namespace platform;

namespace {

#define CHECK(cond) \
  do {              \
    if (!(cond)) __builtin_trap(); \
  } while (0)

const std::string& WorkDir() { return FuzzWorkDir("qmz"); }

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Everything the stream yields from position 0, read in one call.
std::string ReadAllFrom0(IStream* s, std::size_t capacity) {
  CHECK(s->Seek(0, STREAM_SEEK_SET, nullptr) == S_OK);
  std::string out(capacity + 16, '\0');
  ULONG got = 0;
  s->Read(out.data(), static_cast<ULONG>(out.size()), &got);
  out.resize(got);
  return out;
}

// Seeks and reads steered by the input's last 24 bytes, each checked against the whole read.
void SeekAndRead(IStream* s, const std::string& whole, uint64_t payload_length, const uint8_t* data, size_t size) {
  size_t n = size < 24 ? size : 24;
  const uint8_t* ops = data + size - n;
  for (size_t i = 0; i + 3 <= n; i += 3) {
    DWORD origin = ops[i] % 4;
    int64_t move = static_cast<int8_t>(ops[i + 1]) * 37;
    ULONG count = ops[i + 2] * 3u;
    uint64_t pos = 0;
    HRESULT hr = s->Seek(move, origin, &pos);
    if (hr != S_OK) {
      CHECK(origin == 3 || (origin == STREAM_SEEK_SET && move < 0));
      continue;
    }
    if (origin == STREAM_SEEK_SET) CHECK(pos == (static_cast<uint64_t>(move) < payload_length ? move : payload_length));
    std::string buf(count, '\0');
    ULONG got = 0;
    hr = s->Read(buf.data(), count, &got);
    CHECK(hr == (got == count ? S_OK : S_FALSE));
    std::string expected = pos < whole.size() ? whole.substr(pos, count) : std::string();
    CHECK(buf.substr(0, got) == expected);
  }
}

struct Fields {
  std::vector<char> text1 = std::vector<char>(kQmzTextBufferBytes), text2 = std::vector<char>(kQmzTextBufferBytes);
  std::vector<char> attribute = std::vector<char>(kQmzAttributeBufferBytes);
  std::vector<char> code_b = std::vector<char>(kQmzCodeBufferBytes), code_a = std::vector<char>(kQmzCodeBufferBytes);
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WorkDir() + "/in.qmz", out = WorkDir() + "/out.bin";
  std::string file(reinterpret_cast<const char*>(data), size);
  if (!WriteFileAtomic(path, file)) return 0;
  DeleteFile(out);

  int handle = QMZ_LoadFromFile(path.c_str());
  CHECK((QMZ_DecodeFile(path.c_str(), out.c_str()) != FALSE) == (handle != 0));
  if (!handle) return 0;

  // An accepted file has the magic, non-negative lengths and a whole head after data start.
  CHECK(size > 44 && std::memcmp(data, "Orvane", 6) == 0);
  int32_t extra = static_cast<int32_t>(U32(data + 6));
  int16_t t1 = I16(data + 40), t2 = I16(data + 42);
  CHECK(extra >= 0 && t1 >= 0 && t2 >= 0);
  uint64_t data_start = 44ull + t1 + t2 + static_cast<uint32_t>(extra);
  CHECK(size >= data_start + 128);

  void* unknown = nullptr;
  CHECK(QMZ_QueryInterface(handle, IID_IStream, &unknown));
  auto* s = static_cast<IStream*>(unknown);
  STATSTG st;
  CHECK(s->Stat(&st, STATFLAG_DEFAULT) == S_OK);
  uint64_t declared = U32(data + 20);
  CHECK(st.cbSize == (declared < size - data_start ? declared : size - data_start));

  std::string whole = ReadAllFrom0(s, size);
  CHECK(whole.size() == size - data_start);
  CHECK(whole.substr(128) == file.substr(data_start + 128));
  SeekAndRead(s, whole, st.cbSize, data, size);

  std::string extracted;
  CHECK(ReadFileBytes(out, extracted) && extracted == whole.substr(0, st.cbSize));
  CHECK(QMZ_SaveToWMAFile(handle, out.c_str()) && ReadFileBytes(out, extracted) && extracted == whole.substr(0, st.cbSize));

  Fields f;
  CHECK(QMZ_GetFileInfo(handle, f.text1.data(), f.text2.data(), f.attribute.data(), f.code_b.data(), f.code_a.data()));
  std::vector<char> channel(kQmzAttributeBufferBytes);
  CHECK(QMZ_GetAudioChannel(handle, channel.data()));
  CHECK(std::strcmp(channel.data(), f.attribute.data()) == 0);

  // Rewriting with the texts just read keeps them and the payload; it is refused only when the
  // payload is shorter than the scrambled head.
  if (data[size - 1] & 1) {
    bool rewritten = QMZ_ModifyFileInfo(handle, f.text1.data(), f.text2.data(), f.attribute.data(), f.code_b.data(),
                                        f.code_a.data());
    CHECK(rewritten == (st.cbSize >= 128));
    if (rewritten) {
      Fields g;
      CHECK(QMZ_GetFileInfo(handle, g.text1.data(), g.text2.data(), g.attribute.data(), g.code_b.data(),
                            g.code_a.data()));
      CHECK(std::strcmp(f.text1.data(), g.text1.data()) == 0 && std::strcmp(f.text2.data(), g.text2.data()) == 0);
      CHECK(ReadAllFrom0(s, size) == whole.substr(0, st.cbSize));
    }
  }

  CHECK(s->Release() == 0);
  CHECK(QMZ_Close(handle));
  return 0;
}
