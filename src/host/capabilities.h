#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick::host {

// Which commands the view of each window may call: what that view uses and nothing more, so a
// page that misbehaves cannot set keys, move another window or type into the user's application.
// Host commands and platform-service operations ("service.operation") are named alike. The
// program's own logic is not bound by it (Caller::program).
class Capability {
 public:
  // Window label -> the commands its view may call.
  using Table = std::map<std::string, std::set<std::string, std::less<>>, std::less<>>;

  explicit Capability(Table windows);

  bool allows(std::string_view window, std::string_view command) const;
  const Table& windows() const { return windows_; }

 private:
  Table windows_;
};

// The program's capability: the settings window, the popup and the loading indicator.
const Capability& default_capability();

}  // namespace tarnwick::host
