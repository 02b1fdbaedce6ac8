// qmztool's commands, apart from main() so that the rules can be read in one place:
//
//   qmztool pack [--attribute TEXT] [--text1 TEXT] [--text2 TEXT] [--code-a XYZ] [--code-b XYZ]
//                INPUT OUTPUT       wraps the whole file INPUT into the QMZ file OUTPUT
//   qmztool unpack INPUT OUTPUT     writes the payload of the QMZ file INPUT to OUTPUT
//   qmztool info INPUT              prints the fields of the QMZ file INPUT and what its payload is
//
// Every field is checked before anything is written, because the library would cut a field that
// does not fit without a word: the attribute holds 16 bytes of the ANSI code page, each code 3,
// each text 16383 UTF-16 units. A file that cannot be opened is examined again to say why.
// Inputs must be regular files (a FIFO or a device is refused, not waited on); an output that is
// the input itself is refused; a QMZ file shorter than its header's payload length is reported
// as cut short, not read as far as it goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum QmzToolExit : int {
  QMZTOOL_OK = 0,
  QMZTOOL_USAGE = 1,   // unknown command or option, missing or surplus arguments, a field too long
  QMZTOOL_FAILED = 2,  // a file that cannot be read, is not a QMZ file or cannot be written
};

// Runs the command in `args` (the arguments after the program name); normal output goes to `out`,
// messages beginning with "qmztool: " to `err`.
int RunQmzTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// What a payload is, judged by its first bytes: "PNG picture", "GIF picture", "JPEG picture",
// "BMP picture", "WAV sound", "WMA/ASF media" or "unknown data".
const char* DescribePayload(const std::string& head);
