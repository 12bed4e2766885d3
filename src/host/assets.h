#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tarnwick::host {

// One file of the view bundle as it is stored inside the program: its bytes, Brotli-compressed on
// Linux and stored plain on Windows (no Brotli decoder to carry, and the bundle is small beside
// the web view runtime), and the size they unpack to.
struct PackedAsset {
  std::string_view path;  // absolute within the bundle, e.g. "/index.html"
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t original_size = 0;
};

// The program's own bundle. Defined by the source the asset packer generates from the built
// views (the `tarnwick_assets` library); code that serves pages links that library.
std::span<const PackedAsset> stored_assets();

// Where the Linux backend serves the stored assets: a scheme of the program's own, so no page
// of the web can share the origin.
inline constexpr std::string_view kAssetScheme = "tarnwick";
inline constexpr std::string_view kLinuxAssetOrigin = "tarnwick://localhost";
// Where the Windows backend serves them: a host under the reserved ".localhost" name, which never
// reaches the network, answered from memory before any request leaves the web view.
inline constexpr std::string_view kWindowsAssetOrigin = "https://tarnwick.localhost";

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct AssetResponse {
  int status = 200;
  std::vector<Header> headers;  // Content-Type, then the content security policy
  std::string body;

  // The value of a header, or the empty string.
  std::string_view header(std::string_view name) const;
  // Every header as HTTP writes them: "Name: value" lines joined by CRLF.
  std::string header_lines() const;
};

// The reason phrase of a status the asset server answers.
std::string_view reason_phrase(int status);

// The media type a file is served with, from its extension (case-insensitive).
std::string_view mime_type(std::string_view path);

// The bundle path a request addresses: query and fragment removed, "/" meaning the entry page.
std::string asset_path(std::string_view request_target);

// Decompresses one stored file; a corrupt entry or a size that does not match fails.
Result<std::string> unpack(const PackedAsset& asset);

// Answers one request for a page resource from the given bundle: the file with its media type
// (200), 404 for a path the bundle does not hold, 500 for an entry that cannot be unpacked.
// Every answer carries the content security policy, so nothing a view loads escapes it.
AssetResponse serve_asset(std::span<const PackedAsset> assets, std::string_view request_target,
                          std::string_view content_security_policy);

// Answers a request for a whole address, as a web view hands it over: a path under the
// program's own origin as serve_asset does; an address of any other origin is 404.
AssetResponse serve_address(std::span<const PackedAsset> assets, std::string_view own_origin,
                            std::string_view address, std::string_view content_security_policy);

}  // namespace tarnwick::host
