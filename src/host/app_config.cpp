#include "host/app_config.h"

#include "host/settings_window.h"

namespace tarnwick::host {

const std::vector<std::string>& icon_files() {
  static const std::vector<std::string> files = {"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.ico",
                                                 "icons/icon.icns"};
  return files;
}

const std::vector<CspDirective>& csp_directives() {
  static const std::vector<CspDirective> directives = {
      {"default-src", {"'none'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:"}},
      {"font-src", {"'self'"}},
      {"connect-src", {"'none'"}},
      {"object-src", {"'none'"}},
      {"base-uri", {"'none'"}},
      {"form-action", {"'none'"}},
  };
  return directives;
}

std::string content_security_policy() {
  std::string policy;
  for (const CspDirective& directive : csp_directives()) {
    if (!policy.empty())
      policy += "; ";
    policy += directive.name;
    for (std::string_view source : directive.sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

ApplicationContext build_application_context() {
  return ApplicationContext{
      .product_name = std::string(kProductName),
      .version = std::string(kVersion),
      .identifier = std::string(kIdentifier),
      .declared_window = declared_settings_window_spec(),
      .content_security_policy = content_security_policy(),
      .capability = default_capability(),
      .icons = icon_files(),
  };
}

}  // namespace tarnwick::host
