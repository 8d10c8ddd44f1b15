// The program-wide state has one owner: the flags change only through
// their setters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "core/EditState.h"

namespace {

// Every line of the program's sources that writes a flag word directly,
// as "file:line: text".  The setters in core/EditState.cpp are the only
// writers allowed, so that a search for them finds every change.
std::string DirectFlagWrites() {
  namespace fs = std::filesystem;
  const std::regex write(
      R"(\b(EditFlags|TransportFlags|DocumentDirty)\s*(\|=|&=|\^=|\+\+|--|=(?!=)))"
      R"(|(\+\+|--)\s*(EditFlags|TransportFlags|DocumentDirty)\b)");
  const fs::path src = fs::path(ZEL_SOURCE_DIR) / "src";
  std::string found;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::string rel = fs::relative(e.path(), src).generic_string();
    if (rel == "core/EditState.cpp") continue;
    std::ifstream in(e.path());
    std::string line;
    for (int n = 1; std::getline(in, line); n++) {
      std::string code = line.substr(0, line.find("//"));
      if (std::regex_search(code, write)) found += rel + ":" + std::to_string(n) + ": " + line + "\n";
    }
  }
  return found;
}

TEST(FlagWriters, OnlyTheSettersWriteTheFlags) {
  EXPECT_EQ(DirectFlagWrites(), "")
      << "write these through SetDocumentDirty, SetEditFlags, SetTransportFlags, "
         "ReplaceEditFlags or ReplaceTransportFlags";
}

}  // namespace
