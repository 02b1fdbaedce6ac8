// qmztool reads files users hand it: "info" and "unpack" must answer any bytes with either the
// file's fields or one clear "qmztool: " message (exit code 2), and agree with the library on
// which files open. The library's own reading is fuzzed by qmz_fuzz.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/qmzfile/QMZFile.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = FuzzWorkDir("qmztool");
  const std::string path = dir + "/in.efc", payload = dir + "/payload.bin";
  if (!platform::WriteFileAtomic(path, std::string(reinterpret_cast<const char*>(data), size))) return 0;
  platform::DeleteFile(payload);

  const int handle = QMZ_LoadFromFile(path.c_str());
  if (handle) QMZ_Close(handle);
  std::string err;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"info", path}, std::vector<std::string>{"unpack", path, payload}}) {
    const int code = Run(args, err);
    if (handle) {
      CHECK(code == QMZTOOL_OK && err.empty());
    } else {
      CHECK(code == QMZTOOL_FAILED);
      CHECK(err.rfind("qmztool: ", 0) == 0 && err.back() == '\n' && err.find('\n') == err.size() - 1);
    }
  }
  CHECK(platform::FileExists(payload) == (handle != 0));
  return 0;
}
