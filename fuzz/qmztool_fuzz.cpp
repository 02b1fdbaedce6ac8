// qmztool reads files users hand it: "info" and "unpack" must answer any bytes with either the
// file's fields or one clear "qmztool: " message (exit code 2), and agree with the library on
// which files open. The library's own reading is fuzzed by qmz_fuzz.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/QMZFormat.h"
#include "fuzz/FuzzWorkDir.h"
#include "platform/base/paths.h"
#include "tools/qmztool/QmzTool.h"

namespace {

#define CHECK(cond) \
  do {              \
    if (!(cond)) __builtin_trap(); \
  } while (0)

// Runs the tool with its output going to a scratch file; the exit code and what it wrote to its
// error stream.
int Run(const std::vector<std::string>& args, std::string& err) {
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  CHECK(out && errors);
  const int code = RunQmzTool(args, out, errors);
  err.assign(static_cast<std::size_t>(std::ftell(errors)), '\0');
  std::rewind(errors);
  if (!err.empty()) CHECK(std::fread(err.data(), 1, err.size(), errors) == err.size());
  std::fclose(out);
  std::fclose(errors);
  return code;
}

// Whether a file the library opens is shorter than its header's payload length: the tool
// refuses such a file as cut short while the library reads what is there.
bool CutShort(const uint8_t* data, size_t size) {
  if (size < qmz::kHeaderSize) return false;
  const int64_t data_start = static_cast<int64_t>(qmz::kHeaderSize) +
                             static_cast<int16_t>(qmz::ReadU16(data + qmz::kOffText1Length)) +
                             static_cast<int16_t>(qmz::ReadU16(data + qmz::kOffText2Length)) +
                             static_cast<int32_t>(qmz::ReadU32(data + qmz::kOffExtraLength));
  return static_cast<int64_t>(size) - data_start < static_cast<int64_t>(qmz::ReadU32(data + qmz::kOffPayloadLength));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = FuzzWorkDir("qmztool");
  const std::string path = dir + "/in.efc", payload = dir + "/payload.bin";
  if (!platform::WriteFileAtomic(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  platform::DeleteFile(payload);

  const int handle = QMZ_LoadFromFile(path.c_str());
  if (handle) QMZ_Close(handle);
  const bool readable = handle && !CutShort(data, size);
  std::string err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", path}, std::vector<std::string>{"unpack", path, payload}}) {
    const int code = Run(args, err);
    if (readable) {
      CHECK(code == QMZTOOL_OK && err.empty());
    } else {
      CHECK(code == QMZTOOL_FAILED);
      CHECK(err.rfind("qmztool: ", 0) == 0 && err.back() == '\n' && err.find('\n') == err.size() - 1);
      if (handle) CHECK(err.find(" is cut short: ") != std::string::npos);
    }
  }
  CHECK(platform::FileExists(payload) == readable);
  return 0;
}
