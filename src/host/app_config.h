#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/assets.h"
#include "host/shell.h"

namespace tarnwick::host {

// The program's identity, fixed at build time.
inline constexpr std::string_view kProductName = TARNWICK_PRODUCT_NAME;
inline constexpr std::string_view kVersion = TARNWICK_VERSION;
inline constexpr std::string_view kIdentifier = TARNWICK_IDENTIFIER;

// Origins the views may connect to: the provider APIs and the vendor's translation service, as
// configured at build time (the same values the translation client uses), in that order.
const std::vector<std::string_view>& service_origins();
// A local development service.
inline constexpr std::string_view kDevelopmentOrigin = "http://localhost:3000";

// The files the shell makes the default window icon from (every window's icon, and the tray's
// fallback image).
const std::vector<std::string>& icon_files();

struct CspDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The content security policy, directive by directive, in the order it is written.
const std::vector<CspDirective>& csp_directives();

// The policy as one header value: "name source source; name source; ...".
std::string content_security_policy();

// Everything the shell is told before the first window exists.
ApplicationContext build_application_context();

}  // namespace tarnwick::host
