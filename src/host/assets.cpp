#include "host/assets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "host/bridge.h"

namespace tarnwick::host {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

AssetResponse text_response(int status, std::string body, std::string_view policy) {
  return AssetResponse{status,
                       {{"Content-Type", "text/plain; charset=utf-8"},
                        {"Content-Security-Policy", std::string(policy)}},
                       std::move(body)};
}

}  // namespace

std::string_view AssetResponse::header(std::string_view name) const {
  const std::string wanted = lower_ascii(name);
  for (const Header& header : headers) {
    if (lower_ascii(header.name) == wanted)
      return header.value;
  }
  return {};
}

std::string AssetResponse::header_lines() const {
  std::string lines;
  for (const Header& header : headers) {
    if (!lines.empty())
      lines += "\r\n";
    lines += header.name + ": " + header.value;
  }
  return lines;
}

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 404:
      return "Not Found";
    default:
      return "Internal Server Error";
  }
}

std::string_view mime_type(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 12> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  }};
  const std::string lowered = lower_ascii(path);
  for (const Type& type : kTypes) {
    if (lowered.ends_with(type.extension))
      return type.mime;
  }
  return "application/octet-stream";
}

std::string asset_path(std::string_view request_target) {
  std::string_view path = request_target;
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/")
    return "/index.html";
  if (path.front() != '/')
    return "/" + std::string(path);
  return std::string(path);
}

AssetResponse serve_asset(std::span<const PackedAsset> assets, std::string_view request_target,
                          std::string_view content_security_policy) {
  const std::string path = asset_path(request_target);
  const auto found = std::find_if(assets.begin(), assets.end(),
                                  [&](const PackedAsset& asset) { return asset.path == path; });
  if (found == assets.end())
    return text_response(404, "not found: " + path, content_security_policy);
  Result<std::string> body = unpack(*found);
  if (!body)
    return text_response(500, body.error(), content_security_policy);
  return AssetResponse{200,
                       {{"Content-Type", std::string(mime_type(path))},
                        {"Content-Security-Policy", std::string(content_security_policy)}},
                       std::move(body).value()};
}

AssetResponse serve_address(std::span<const PackedAsset> assets, std::string_view own_origin,
                            std::string_view address, std::string_view content_security_policy) {
  const std::string origin = origin_of(address);
  // Only one origin serves the program's pages.
  if (origin.empty() || origin != origin_of(own_origin))
    return text_response(404, "not found: " + std::string(address), content_security_policy);
  return serve_asset(assets, address.substr(origin.size()), content_security_policy);
}

}  // namespace tarnwick::host
