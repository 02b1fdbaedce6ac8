// Packs a skin archive from a manifest, and checks that skin archives have the same entries.
//   skinpack pack <out.rdb> <manifest>   manifest lines: entry <TAB> file [<TAB> keep]
//   skinpack same <a.rdb> <b.rdb> ...    fails when the entry lists differ
// "keep" puts the byte 1 in front of a picture: the program keeps its pixels for re-tinting.

#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/toolkit/SkinArchive.h"
#include "app/toolkit/SkinPack.h"

namespace {

int Pack(const std::string& out, const std::string& manifest_path) {
  std::ifstream manifest(manifest_path);
  if (!manifest) {
    std::cerr << "skinpack: cannot read " << manifest_path << "\n";
    return 1;
  }
  std::vector<SkinPackEntry> entries;
  std::string line;
  while (std::getline(manifest, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string name, file, flag;
    std::getline(fields, name, '\t');
    std::getline(fields, file, '\t');
    std::getline(fields, flag, '\t');
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::cerr << "skinpack: " << name << ": cannot read " << file << "\n";
      return 1;
    }
    SkinPackEntry e;
    e.name = name;
    if (flag == "keep") e.bytes.push_back(1);
    e.bytes.insert(e.bytes.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Pictures are compressed already; documents shrink.
    e.deflate = file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0;
    entries.push_back(std::move(e));
  }
  if (!WriteSkinArchive(out, entries)) {
    std::cerr << "skinpack: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

int Same(int argc, char** argv) {
  std::vector<std::string> first;
  for (int i = 2; i < argc; ++i) {
    CSkinArchive archive;
    if (!archive.Open(argv[i])) {
      std::cerr << "skinpack: cannot open " << argv[i] << "\n";
      return 1;
    }
    std::vector<std::string> names;
    for (const auto& e : archive.Entries()) names.push_back(e.name);
    if (i == 2) {
      first = names;
    } else if (names != first) {
      std::cerr << "skinpack: " << argv[i] << " and " << argv[2] << " have different entries\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "pack" && argc == 4) return Pack(argv[2], argv[3]);
  if (command == "same" && argc >= 4) return Same(argc, argv);
  std::cerr << "usage: skinpack pack <out.rdb> <manifest> | skinpack same <a.rdb> <b.rdb> ...\n";
  return 2;
}
