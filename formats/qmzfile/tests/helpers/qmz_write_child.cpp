// Runs one QMZ write in a process whose file size limit the test sets, so writes fail part way
// through as they do on a full disk. Writes its findings to the result file:
//   encode <qmz path> <result path> <payload bytes>   -> "<EncodeBuffer2File result>"
//   modify <qmz path> <result path>                   -> "<ModifyFileInfo result> <handle still reads the old file>"
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/tests/qmz_payload.h"
#include "platform/base/paths.h"

namespace {

std::string ReadFromStart(int handle, std::size_t max) {
  void* out = nullptr;
  if (!QMZ_QueryInterface(handle, platform::IID_IStream, &out)) return {};
  auto* s = static_cast<platform::IStream*>(out);
  std::string data(max, '\0');
  platform::ULONG got = 0;
  if (s->Seek(0, platform::STREAM_SEEK_SET, nullptr) != platform::S_OK) got = 0;
  else s->Read(data.data(), static_cast<platform::ULONG>(max), &got);
  s->Release();
  data.resize(got);
  return data;
}

int Modify(const char* qmz_path, std::string& result) {
  int handle = QMZ_LoadFromFile(qmz_path);
  if (!handle) return 2;
  std::string before = ReadFromStart(handle, 1 << 20);
  char text1[kQmzTextBufferBytes] = {};
  QMZ_GetFileInfo(handle, text1, nullptr, nullptr, nullptr, nullptr);
  platform::BOOL ok = QMZ_ModifyFileInfo(handle, "new text", "new", "英", "X", "Y");
  char after_text1[kQmzTextBufferBytes] = {};
  bool usable = QMZ_GetFileInfo(handle, after_text1, nullptr, nullptr, nullptr, nullptr) &&
                std::strcmp(text1, after_text1) == 0 && !before.empty() &&
                ReadFromStart(handle, 1 << 20) == before;
  QMZ_Close(handle);
  result = std::to_string(ok) + " " + (usable ? "1" : "0");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string mode = argv[1], result;
  if (mode == "encode" && argc == 5) {
    std::string payload = qmztest::MakePayload(std::strtoul(argv[4], nullptr, 10));
    result = std::to_string(QMZ_EncodeBuffer2File(payload.data(), static_cast<uint32_t>(payload.size()), argv[2],
                                                  "t1", "t2", "1", "B", "A"));
  } else if (mode == "modify") {
    if (int rc = Modify(argv[2], result)) return rc;
  } else {
    return 2;
  }
  return platform::WriteFileAtomic(argv[3], result) ? 0 : 3;
}
