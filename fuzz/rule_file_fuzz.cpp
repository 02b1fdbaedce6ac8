// The rule file lies in the program folder but may be edited or damaged: any bytes must load
// or be refused, and the rules found must be usable without crashing (names, byte tests).

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include <rapidxml/rapidxml.hpp>

#include "engine/player/ManualGraphBuilder2.h"
#include "fuzz/FuzzWorkDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = FuzzWorkDir("rule_file");
  static const std::string rules = dir + "/filters.xml";
  static const std::string probe = dir + "/probe.bin";
  static bool once = [] {
    std::ofstream(probe, std::ios::binary) << std::string("Orvane\0\0RIFF....ftypmp42", 24);
    return true;
  }();
  (void)once;
  std::ofstream(rules, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  CManualGraphBuilder2 builder;
  if (!builder.LoadXml(rules.c_str())) return 0;
  for (int kind = 1; kind <= 3; ++kind)
    for (std::size_t i = 0; i < 64; ++i) {
      RuleNode* rule = builder.Rule(kind, i);
      if (!rule) break;
      (void)builder.RuleName(kind, i);
      for (RuleNode* test = rule->first_node("checkbyte"); test; test = test->next_sibling("checkbyte"))
        (void)CFileAnalysor::CheckFileByte(probe, test->value());
    }
  return 0;
}
