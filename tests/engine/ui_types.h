#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// The members of the views' TypeScript interfaces, read from their source, so the engine's tests
// hold the views' types to what the engine sends and takes.
namespace tarnwick::testing {

using TsMembers = std::vector<std::pair<std::string, std::string>>;  // name, type; in order

inline std::string ui_source(const std::string& file) {
  const std::string path = std::string(TARNWICK_UI_SOURCE_DIR) + "/" + file;
  std::ifstream in(path);
  if (!in)
    ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The members of `export interface <name> { ... }` (one a line, comments left out); none when the
// interface is not there.
inline TsMembers ts_interface(const std::string& source, const std::string& name) {
  const std::string opening = "export interface " + name + " {\n";
  const std::size_t start = source.find(opening);
  if (start == std::string::npos)
    return {};
  const std::size_t end = source.find("\n}", start);
  std::istringstream body(source.substr(start + opening.size(), end - start - opening.size()));
  static const std::regex member(R"(^\s+(\w+): (.+);$)");
  TsMembers members;
  std::string line;
  std::smatch match;
  while (std::getline(body, line)) {
    if (std::regex_match(line, match, member))
      members.emplace_back(match[1], match[2]);
  }
  return members;
}

}  // namespace tarnwick::testing
