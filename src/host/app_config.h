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

// The files the shell makes the default window icon from (every window's icon, and the tray's
// fallback image).
const std::vector<std::string>& icon_files();

struct CspDirective {
  std::string_view name;
  std::vector<std::string_view> sources;
};

// The content security policy, directive by directive, in the order it is written. It allows what
// the views do and nothing else: their own script and style, images inlined as data addresses,
// and no connection at all (they reach the native side through the web view's message handler,
// and every request to a service is the engine's); no plugin, no form, no base address.
const std::vector<CspDirective>& csp_directives();

// The policy as one header value: "name source source; name source; ...".
std::string content_security_policy();

// Everything the shell is told before the first window exists.
ApplicationContext build_application_context();

}  // namespace tarnwick::host
