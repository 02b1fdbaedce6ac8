/*
 * Implements qmztool's three commands on top of the QMZ library. RunQmzTool parses the arguments
 * into a Command, then Pack, Unpack or Info checks the fields and files before calling the
 * library, so bad fields and unusable files are refused before anything is written. When the
 * library will not open a file, WhyNotQmz repeats its header checks on the raw bytes to name the
 * cause. After a successful open, WhyCutShort compares the header's payload length with the file
 * size. Every message goes through Reporter, which prefixes "qmztool: " and returns the exit code,
 * so each failure is a single return.
 */
#include "tools/qmztool/QmzTool.h"

#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "formats/qmzfile/QMZFile.h"
#include "formats/qmzfile/QMZFormat.h"
#include "platform/base/text.h"

namespace {

// Printed to standard output for help, and to the error stream after every usage error.
constexpr char kUsage[] =
    "usage: qmztool pack [options] INPUT OUTPUT   wrap the file INPUT into the QMZ file OUTPUT\n"
    "       qmztool unpack INPUT OUTPUT           write the payload of the QMZ file INPUT to OUTPUT\n"
    "       qmztool info INPUT                    show the fields of the QMZ file INPUT\n"
    "options of pack:\n"
    "  --attribute TEXT   effects: \"1\" adds the picture to the frame, anything else draws it where\n"
    "                     it is not black; songs: the language of the stream to play (中 or 英)\n"
    "  --text1 TEXT       first descriptive text (a song's title)\n"
    "  --text2 TEXT       second descriptive text (a song's singer)\n"
    "  --code-a XYZ       code A, up to 3 bytes\n"
    "  --code-b XYZ       code B, up to 3 bytes\n";

// Limits of the stored fields: bytes of the ANSI code page, UTF-16 units of the texts.
constexpr std::size_t kMaxTextUnits = qmz::kMaxTextBytesStored / 2;

// Holds the two output streams; every message goes to the error stream, and only Info writes to
// the normal one.
class Reporter {
 public:
  Reporter(std::FILE* out, std::FILE* err) : m_out(out), m_err(err) {}
  // Returns `code` unchanged so that callers can write `return r.Fail(...)`; the format attribute
  // lets the compiler check the arguments against `fmt`.
  int Fail(int code, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    std::fputs("qmztool: ", m_err);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(m_err, fmt, args);
    va_end(args);
    std::fputc('\n', m_err);
    return code;
  }
  // Prints the one-line error, then the whole usage text, and always yields QMZTOOL_USAGE.
  int Usage(const char* fmt, const std::string& what) {
    Fail(QMZTOOL_USAGE, fmt, what.c_str());
    std::fputs(kUsage, m_err);
    return QMZTOOL_USAGE;
  }
  std::FILE* out() const { return m_out; }

 private:
  std::FILE* m_out;
  std::FILE* m_err;
};

struct Command {
  std::string name;
  // Every argument that is not an option, in the order given; each command checks the count
  // itself.
  std::vector<std::string> files;
  // A map, so Parse can detect an option given twice.
  std::map<std::string, std::string> fields;  // option name without "--" -> value
};

// The only option names accepted, and only by pack; any option given to another command is
// reported as unknown.
const std::vector<std::string>& PackOptions() {
  static const std::vector<std::string> names{"attribute", "text1", "text2", "code-a", "code-b"};
  return names;
}

// Splits the arguments into the command, its files and its options ("--name VALUE" or
// "--name=VALUE"; "--" ends the options). Returns an error text, empty when the line is good.
std::string Parse(const std::vector<std::string>& args, Command& cmd) {
  if (args.empty()) return "no command given";
  cmd.name = args[0];
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything shorter than two characters or not starting with "--" is a file, so "-h" after a
    // command is a file name.
    if (options_done || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      cmd.files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    // Splits at the first '=', so "--text1=a=b" gives the value "a=b" and "--text1=" gives an
    // empty value.
    std::string name = a.substr(2), value;
    const std::size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value even if it starts with "--"; this happens before
      // the name is checked, so "--colour red" consumes "red" and then fails as unknown.
      value = args[++i];
    } else {
      return "the option --" + name + " needs a value";
    }
    bool known = false;
    for (const std::string& n : PackOptions()) known |= (n == name);
    if (!known || cmd.name != "pack") return "unknown option --" + name;
    if (cmd.fields.count(name)) return "the option --" + name + " is given twice";
    cmd.fields[name] = value;
  }
  return {};
}

// Empty when the path is not a regular file or its size cannot be read.
std::optional<std::uintmax_t> FileSize(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

// Why `path` cannot serve as an input file, or empty. Only regular files are read: opening a
// FIFO waits for a writer that may never come, and a device may never end.
std::string WhyNotReadable(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Checked before `ec`, so a missing path gets its own wording instead of the system's error
  // text.
  if (st.type() == std::filesystem::file_type::not_found) return "cannot read " + path + ": no such file";
  if (ec) return "cannot read " + path + ": " + ec.message();
  if (std::filesystem::is_directory(st)) return "cannot read " + path + ": it is a folder";
  if (!std::filesystem::is_regular_file(st)) return "cannot read " + path + ": not a regular file";
  return {};
}

// Refuses an output that is the input itself (the same name, a link to it or another name of
// it): writing would destroy what is being read.
std::string WhyNotWritable(const std::string& input, const std::string& output) {
  std::error_code ec;
  // When the output does not exist yet, `equivalent` reports an error in `ec` and returns false,
  // so a new output passes.
  if (std::filesystem::equivalent(input, output, ec)) return "will not write over the input " + input;
  return {};
}

// A file the library opens can still be cut short: the library then gives the bytes that are
// there. Compares the payload length of the header with what the file holds; empty when whole.
std::string WhyCutShort(const std::string& path) {
  const std::optional<std::uintmax_t> size = FileSize(path);
  std::ifstream in(path, std::ios::binary);
  std::string header(qmz::kHeaderSize, '\0');
  // An unknown size or an unreadable header returns empty here; OpenInput only calls this after
  // the library has opened the file.
  if (!size || !in.read(header.data(), static_cast<std::streamsize>(header.size()))) return {};
  const auto* h = reinterpret_cast<const uint8_t*>(header.data());
  // The two text lengths are read as signed 16-bit values and the extra length as signed 32-bit,
  // the same way WhyNotQmz reads them.
  const int64_t data_start = static_cast<int64_t>(qmz::kHeaderSize) +
                             static_cast<int16_t>(qmz::ReadU16(h + qmz::kOffText1Length)) +
                             static_cast<int16_t>(qmz::ReadU16(h + qmz::kOffText2Length)) +
                             static_cast<int32_t>(qmz::ReadU32(h + qmz::kOffExtraLength));
  const int64_t declared = qmz::ReadU32(h + qmz::kOffPayloadLength);
  // Worked example: a 300-byte payload whose file has lost its last 50 bytes gives declared 300
  // and available 250.
  const int64_t available = static_cast<int64_t>(*size) - data_start;
  if (available >= declared) return {};
  return path + " is cut short: its header announces " + std::to_string(declared) + " payload bytes, " +
         std::to_string(available) + " are there";
}

// Why the library refused to open `path`: the same checks it makes, in the same order.
std::string WhyNotQmz(const std::string& path) {
  const std::optional<std::uintmax_t> size = FileSize(path);
  if (!size) return "cannot read " + path;
  std::ifstream in(path, std::ios::binary);
  std::string header(qmz::kHeaderSize, '\0');
  if (!in.read(header.data(), static_cast<std::streamsize>(header.size())))
    return path + " is not a QMZ file: it is shorter than the 44-byte header";
  if (header.compare(0, qmz::kMagicSize, qmz::kMagic) != 0)
    return path + " is not a QMZ file: it does not begin with \"Orvane\"";
  const auto* h = reinterpret_cast<const uint8_t*>(header.data());
  const int64_t extra = static_cast<int32_t>(qmz::ReadU32(h + qmz::kOffExtraLength));
  const int64_t texts = static_cast<int16_t>(qmz::ReadU16(h + qmz::kOffText1Length)) +
                        static_cast<int16_t>(qmz::ReadU16(h + qmz::kOffText2Length));
  const int64_t data_start = static_cast<int64_t>(qmz::kHeaderSize) + texts + extra;
  // A negative text or extra length can pull the start below the header size; a file with a text 1
  // length of -32768 is caught here.
  if (data_start < static_cast<int64_t>(qmz::kHeaderSize))
    return path + " is damaged: its header gives negative lengths";
  if (static_cast<int64_t>(*size) < data_start + static_cast<int64_t>(qmz::kHeadSize))
    return path + " is damaged: it ends before the first 128 bytes of its payload";
  // Reached when none of these checks explains the refusal.
  return "cannot read " + path;
}

// Checks one field against its limit; an error text, or empty.
std::string CheckField(const std::string& name, const std::string& value) {
  // Invalid sequences would be stored as U+FFFD without a word; a round trip shows them.
  if (platform::Utf16ToUtf8(platform::Utf8ToUtf16(value)) != value) return "--" + name + " is not valid UTF-8 text";
  // Texts are counted in UTF-16 units; the other three fields are counted in bytes of the ANSI
  // code page.
  if (name == "text1" || name == "text2") {
    if (platform::Utf16Length(value) > kMaxTextUnits)
      return "--" + name + " is longer than " + std::to_string(kMaxTextUnits) + " UTF-16 units";
    return {};
  }
  // Any name other than "attribute" is one of the two codes, which share kCodeBytes.
  const std::size_t limit = name == "attribute" ? qmz::kAttributeBytes : qmz::kCodeBytes;
  std::string error;
  const std::optional<std::string> ansi = platform::Utf8ToAnsi(value, &error);
  if (!ansi) return "--" + name + " cannot be written in the code page " + platform::AnsiCodePage();
  // Worked example: "中文" converts to 4 bytes in the code page, more than a code's limit, so the
  // message reads "takes 4 bytes".
  if (ansi->size() > limit)
    return "--" + name + " takes " + std::to_string(ansi->size()) + " bytes in the code page " +
           platform::AnsiCodePage() + "; at most " + std::to_string(limit) + " fit";
  return {};
}

// An absent option becomes a null pointer for the library. The returned pointer lives only as long
// as `cmd`.
const char* FieldOrNull(const Command& cmd, const char* name) {
  auto it = cmd.fields.find(name);
  return it == cmd.fields.end() ? nullptr : it->second.c_str();
}

int Pack(const Command& cmd, Reporter& r) {
  if (cmd.files.size() != 2) return r.Usage("pack needs %s", "an INPUT and an OUTPUT file");
  for (const auto& [name, value] : cmd.fields) {
    const std::string error = CheckField(name, value);
    if (!error.empty()) return r.Usage("%s", error);
  }
  const std::string& input = cmd.files[0];
  const std::string& output = cmd.files[1];
  // Both reasons are computed before the loop, but only the first non-empty one is reported, so an
  // unreadable input wins over an output that is the input.
  for (const std::string& why : {WhyNotReadable(input), WhyNotWritable(input, output)})
    if (!why.empty()) return r.Fail(QMZTOOL_FAILED, "%s", why.c_str());
  const std::optional<std::uintmax_t> size = FileSize(input);
  if (!size) return r.Fail(QMZTOOL_FAILED, "cannot read %s", input.c_str());
  // The payload must hold at least kHeadSize bytes; a payload of exactly that size passes.
  if (*size < qmz::kHeadSize)
    return r.Fail(QMZTOOL_FAILED, "%s holds %ju bytes; a QMZ payload needs at least %zu", input.c_str(), *size,
                  qmz::kHeadSize);
  // The header stores the payload length in 32 bits, as WhyCutShort reads it.
  if (*size > UINT32_MAX) return r.Fail(QMZTOOL_FAILED, "%s is larger than a QMZ file can hold", input.c_str());
  // Code B is passed before code A here and in Info's QMZ_GetFileInfo call; any change must keep
  // the two calls in step.
  if (!QMZ_EncodeFile(input.c_str(), output.c_str(), FieldOrNull(cmd, "text1"), FieldOrNull(cmd, "text2"),
                      FieldOrNull(cmd, "attribute"), FieldOrNull(cmd, "code-b"), FieldOrNull(cmd, "code-a")))
    return r.Fail(QMZTOOL_FAILED, "cannot write %s", output.c_str());
  return QMZTOOL_OK;
}

// Opens the QMZ file `input` for reading: a handle, or minus the exit code after a message.
int OpenInput(const std::string& input, Reporter& r) {
  // The library is never given a FIFO or a folder, because this check comes first.
  std::string why = WhyNotReadable(input);
  if (!why.empty()) return -r.Fail(QMZTOOL_FAILED, "%s", why.c_str());
  const int handle = QMZ_LoadFromFile(input.c_str());
  // A zero handle means the library refused the file; WhyNotQmz then finds the reason.
  if (!handle) return -r.Fail(QMZTOOL_FAILED, "%s", WhyNotQmz(input).c_str());
  why = WhyCutShort(input);
  if (why.empty()) return handle;
  // The file opened, but it is shorter than its header says, so the handle is closed before
  // failing.
  QMZ_Close(handle);
  return -r.Fail(QMZTOOL_FAILED, "%s", why.c_str());
}

int Unpack(const Command& cmd, Reporter& r) {
  if (cmd.files.size() != 2) return r.Usage("unpack needs %s", "an INPUT and an OUTPUT file");
  const std::string& input = cmd.files[0];
  const int handle = OpenInput(input, r);
  // OpenInput has already printed the message, and negating its result gives the exit code.
  if (handle <= 0) return -handle;
  // Checked after opening, so a bad input is reported before a bad output.
  const std::string overwrite = WhyNotWritable(input, cmd.files[1]);
  if (!overwrite.empty()) {
    QMZ_Close(handle);
    return r.Fail(QMZTOOL_FAILED, "%s", overwrite.c_str());
  }
  const bool saved = QMZ_SaveToWMAFile(handle, cmd.files[1].c_str());
  QMZ_Close(handle);
  if (!saved) return r.Fail(QMZTOOL_FAILED, "cannot write %s", cmd.files[1].c_str());
  return QMZTOOL_OK;
}

int Info(const Command& cmd, Reporter& r) {
  if (cmd.files.size() != 1) return r.Usage("info needs %s", "exactly one INPUT file");
  const std::string& input = cmd.files[0];
  const int handle = OpenInput(input, r);
  if (handle <= 0) return -handle;
  // The buffers are zeroed so that each one is a terminated string even when a field is empty.
  char text1[kQmzTextBufferBytes] = {}, text2[kQmzTextBufferBytes] = {};
  char attribute[kQmzAttributeBufferBytes] = {}, code_a[kQmzCodeBufferBytes] = {}, code_b[kQmzCodeBufferBytes] = {};
  const bool have_info = QMZ_GetFileInfo(handle, text1, text2, attribute, code_b, code_a);
  uint64_t payload_bytes = 0;
  platform::IStream* stream = nullptr;
  if (QMZ_QueryInterface(handle, platform::IID_IStream, reinterpret_cast<void**>(&stream)) && stream) {
    platform::STATSTG stat{};
    // STATFLAG_NONAME asks Stat not to allocate a name, so only the stream needs releasing.
    if (stream->Stat(&stat, platform::STATFLAG_NONAME) == platform::S_OK) payload_bytes = stat.cbSize;
    stream->Release();
  }
  std::string head(16, '\0');
  uint32_t got = 0;
  // Sixteen bytes cover every signature DescribePayload tests, the farthest ending at byte 12. If
  // the read fails, `got` stays 0 and the payload is described as unknown.
  QMZ_Read(handle, head.data(), static_cast<uint32_t>(head.size()), &got);
  head.resize(got);
  // Closed before `have_info` is tested, so the failure path does not leak the handle.
  QMZ_Close(handle);
  if (!have_info) return r.Fail(QMZTOOL_FAILED, "cannot read the fields of %s", input.c_str());
  std::FILE* out = r.out();
  std::fprintf(out, "file       %s\n", input.c_str());
  std::fprintf(out, "attribute  %s\n", attribute);
  std::fprintf(out, "text 1     %s\n", text1);
  std::fprintf(out, "text 2     %s\n", text2);
  std::fprintf(out, "code A     %s\n", code_a);
  std::fprintf(out, "code B     %s\n", code_b);
  std::fprintf(out, "payload    %llu bytes, %s\n", static_cast<unsigned long long>(payload_bytes),
               DescribePayload(head));
  return QMZTOOL_OK;
}

}  // namespace

const char* DescribePayload(const std::string& head) {
  // A head shorter than `at` plus the prefix never matches, so an empty head falls through to
  // "unknown data".
  auto starts = [&](std::string_view prefix, std::size_t at = 0) {
    return head.size() >= at + prefix.size() && head.compare(at, prefix.size(), prefix) == 0;
  };
  // The signatures are tested in order and the first match wins.
  if (starts("\x89PNG\r\n\x1a\n")) return "PNG picture";
  if (starts("GIF87a") || starts("GIF89a")) return "GIF picture";
  if (starts("\xFF\xD8\xFF")) return "JPEG picture";
  if (starts("BM")) return "BMP picture";
  if (starts("RIFF") && starts("WAVE", 8)) return "WAV sound";
  if (starts("\x30\x26\xB2\x75\x8E\x66\xCF\x11")) return "WMA/ASF media";
  return "unknown data";
}

int RunQmzTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Reporter r(out, err);
  // Checked before Parse, which would otherwise treat "--help" as an unknown command. Help goes to
  // `out` with exit code 0.
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::fputs(kUsage, out);
    return QMZTOOL_OK;
  }
  Command cmd;
  const std::string error = Parse(args, cmd);
  if (!error.empty()) return r.Usage("%s", error);
  if (cmd.name == "pack") return Pack(cmd, r);
  if (cmd.name == "unpack") return Unpack(cmd, r);
  if (cmd.name == "info") return Info(cmd, r);
  return r.Usage("unknown command %s", cmd.name);
}
