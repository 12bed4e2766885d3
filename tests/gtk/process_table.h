#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace tarnwick::linux_desktop {

struct ProcessEntry {
  pid_t parent = 0;
  std::string name;  // as the kernel keeps it: the executable's first 15 characters
};

// Every process the system has now, zombies included, by process id.
inline std::map<pid_t, ProcessEntry> process_table() {
  std::map<pid_t, ProcessEntry> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream file(entry.path() / "stat");
    const std::string stat((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;  // gone while it was read
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    ProcessEntry process{.parent = 0, .name = stat.substr(open + 1, close - open - 1)};
    rest >> state >> process.parent;
    processes[std::stoi(id)] = std::move(process);
  }
  return processes;
}

}  // namespace tarnwick::linux_desktop
