#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick::host {

// Which platform-service operations the views may call, per window pattern. The host's own
// commands are always allowed; a service operation is called by the name "service.operation".
struct Capability {
  std::string window_pattern;  // "*" or an exact label
  std::map<std::string, std::set<std::string>, std::less<>> services;

  bool applies_to(std::string_view window) const;
  bool allows(std::string_view service, std::string_view operation) const;
};

// The program's one capability, for every window.
const Capability& default_capability();

}  // namespace tarnwick::host
