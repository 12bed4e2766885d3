#include "host/app_config.h"

#include "host/settings_window.h"

namespace tarnwick::host {

const std::vector<std::string>& icon_files() {
  static const std::vector<std::string> files = {"icons/32x32.png", "icons/128x128.png",
                                                 "icons/128x128@2x.png", "icons/icon.ico",
                                                 "icons/icon.icns"};
  return files;
}

const std::vector<std::string_view>& service_origins() {
  static const std::vector<std::string_view> origins = [] {
    std::vector<std::string_view> split;
    std::string_view rest = TARNWICK_SERVICE_ORIGINS;
    while (!rest.empty()) {
      const std::size_t space = rest.find(' ');
      split.push_back(rest.substr(0, space));
      rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
    return split;
  }();
  return origins;
}

namespace {

std::vector<std::string_view> connect_sources() {
  std::vector<std::string_view> sources{"'self'"};
  sources.insert(sources.end(), service_origins().begin(), service_origins().end());
  sources.insert(sources.end(), {kDevelopmentOrigin, kWindowsAssetOrigin, "ipc:"});
  return sources;
}

}  // namespace

const std::vector<CspDirective>& csp_directives() {
  static const std::vector<CspDirective> directives = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "https:"}},
      {"font-src", {"'self'", "data:"}},
      {"connect-src", connect_sources()},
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
