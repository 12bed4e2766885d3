#include "engine/custom_address.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/text.h"

namespace tarnwick::engine {

namespace {

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_of(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t found = text.find(separator, start);
    parts.push_back(text.substr(start, found - start));
    if (found == std::string_view::npos)
      return parts;
    start = found + 1;
  }
}

// Four decimal parts of 0 to 255, without leading zeros (which some resolvers read as octal).
std::optional<Ipv4> parse_ipv4(std::string_view text) {
  const std::vector<std::string_view> parts = split(text, '.');
  if (parts.size() != 4)
    return std::nullopt;
  Ipv4 address{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string_view part = parts[i];
    if (part.empty() || part.size() > 3 || !all_of(part, is_digit) ||
        (part.size() > 1 && part[0] == '0'))
      return std::nullopt;
    const int value = std::stoi(std::string(part));
    if (value > 255)
      return std::nullopt;
    address[i] = static_cast<std::uint8_t>(value);
  }
  return address;
}

// Groups of one to four hex digits separated by ":", one "::" standing for zero groups, the last
// two groups possibly written as an IPv4 address.
std::optional<std::vector<std::uint16_t>> parse_groups(std::string_view text, bool last) {
  std::vector<std::uint16_t> groups;
  if (text.empty())
    return groups;
  const std::vector<std::string_view> parts = split(text, ':');
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (last && i + 1 == parts.size() && part.find('.') != std::string_view::npos) {
      const std::optional<Ipv4> v4 = parse_ipv4(part);
      if (!v4)
        return std::nullopt;
      groups.push_back(static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]));
      groups.push_back(static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]));
      continue;
    }
    if (part.empty() || part.size() > 4 || !all_of(part, is_hex))
      return std::nullopt;
    groups.push_back(static_cast<std::uint16_t>(std::stoul(std::string(part), nullptr, 16)));
  }
  return groups;
}

std::optional<Ipv6> parse_ipv6(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
    return std::nullopt;
  const bool has_gap = gap != std::string_view::npos;
  const auto head = parse_groups(has_gap ? text.substr(0, gap) : text, !has_gap);
  const auto tail =
      has_gap ? parse_groups(text.substr(gap + 2), true) : std::vector<std::uint16_t>{};
  if (!head || !tail)
    return std::nullopt;
  const std::size_t given = head->size() + tail->size();
  if (has_gap ? given > 7 : given != 8)
    return std::nullopt;
  std::vector<std::uint16_t> groups = *head;
  groups.resize(8 - tail->size(), 0);
  groups.insert(groups.end(), tail->begin(), tail->end());
  Ipv6 address{};
  for (std::size_t i = 0; i < 8; ++i) {
    address[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
    address[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
  }
  return address;
}

void classify_ipv4(const Ipv4& a, CustomAddress& address) {
  address.loopback = a[0] == 127;
  address.localNetwork = a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) ||
                         (a[0] == 192 && a[1] == 168) || (a[0] == 169 && a[1] == 254) ||
                         (a[0] == 100 && (a[1] & 0xc0) == 64);
}

void classify_ipv6(const Ipv6& a, CustomAddress& address) {
  const bool zero_prefix = std::all_of(a.begin(), a.begin() + 10, [](auto b) { return b == 0; });
  // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is that IPv4 address.
  if (zero_prefix && a[10] == 0xff && a[11] == 0xff) {
    classify_ipv4({a[12], a[13], a[14], a[15]}, address);
    return;
  }
  address.loopback =
      std::all_of(a.begin(), a.end() - 1, [](auto b) { return b == 0; }) && a[15] == 1;
  address.localNetwork = (a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

bool is_name_character(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || c == '-' || c == '_' || c == '.';
}

// A resolver reads a name whose last label is a number as an IPv4 address in one of its many
// forms; only the plain dotted quad is taken.
bool looks_numeric(std::string_view label) {
  if (label.size() > 2 && label.substr(0, 2) == "0x")
    return all_of(label.substr(2), is_hex);
  return !label.empty() && all_of(label, is_digit);
}

// False when the name cannot be a host.
bool classify_name(std::string_view host, CustomAddress& address) {
  // A fully qualified "localhost." is the same host as "localhost".
  const std::string_view name = ends_with(host, ".") ? host.substr(0, host.size() - 1) : host;
  if (name.empty() || !all_of(name, is_name_character))
    return false;
  const std::vector<std::string_view> labels = split(name, '.');
  if (std::any_of(labels.begin(), labels.end(), [](auto label) { return label.empty(); }))
    return false;
  if (looks_numeric(labels.back())) {
    const std::optional<Ipv4> ipv4 = parse_ipv4(name);
    if (!ipv4)
      return false;
    classify_ipv4(*ipv4, address);
    return true;
  }
  address.loopback = name == "localhost" || ends_with(name, ".localhost");
  address.localNetwork =
      !address.loopback &&
      (labels.size() == 1 || ends_with(name, ".local") || ends_with(name, ".lan") ||
       ends_with(name, ".home.arpa") || ends_with(name, ".internal"));
  return true;
}

bool valid_port(std::string_view port) {
  return port.empty() ||
         (port.size() <= 5 && all_of(port, is_digit) && std::stoi(std::string(port)) <= 65535);
}

CustomAddress invalid() {
  CustomAddress address;
  address.state = CustomAddress::State::Invalid;
  return address;
}

}  // namespace

const char* address_state_name(CustomAddress::State state) {
  switch (state) {
    case CustomAddress::State::Empty:
      return "empty";
    case CustomAddress::State::Invalid:
      return "invalid";
    case CustomAddress::State::Ok:
      return "ok";
  }
  return "invalid";
}

CustomAddress classify_address(std::string_view typed) {
  const std::string_view trimmed = text::trim(typed);
  if (trimmed.empty())
    return {};
  const std::size_t scheme_end = trimmed.find("://");
  if (scheme_end == std::string_view::npos)
    return invalid();
  const std::string scheme = ascii_lower(trimmed.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https")
    return invalid();
  const std::string_view rest = trimmed.substr(scheme_end + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.find('@') != std::string_view::npos)
    return invalid();

  CustomAddress address;
  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos)
      return invalid();
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':')
      return invalid();
    port = after.empty() ? after : after.substr(1);
    const std::optional<Ipv6> ipv6 = parse_ipv6(host);
    if (!ipv6)
      return invalid();
    classify_ipv6(*ipv6, address);
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    if (!classify_name(ascii_lower(host), address))
      return invalid();
  }
  if (!valid_port(port))
    return invalid();

  address.state = CustomAddress::State::Ok;
  address.https = scheme == "https";
  address.host = ascii_lower(host);
  const bool bracketed = authority.front() == '[';
  address.origin = scheme + "://" + (bracketed ? "[" + address.host + "]" : address.host) +
                   (port.empty() ? "" : ":" + std::string(port));
  address.base =
      std::string(ends_with(trimmed, "/") ? trimmed.substr(0, trimmed.size() - 1) : trimmed);
  return address;
}

std::string address_for_log(std::string_view typed) {
  const CustomAddress address = classify_address(typed);
  switch (address.state) {
    case CustomAddress::State::Empty:
      return "";
    case CustomAddress::State::Invalid:
      return "(no usable address)";
    case CustomAddress::State::Ok:
      return address.origin;
  }
  return "";
}

bool reached_directly(const CustomAddress& address) {
  return address.state == CustomAddress::State::Ok && (address.loopback || address.localNetwork);
}

const char* key_over_http_name(KeyOverHttp value) {
  switch (value) {
    case KeyOverHttp::None:
      return "none";
    case KeyOverHttp::Ask:
      return "ask";
    case KeyOverHttp::Allowed:
      return "allowed";
  }
  return "ask";
}

KeyOverHttp key_over_http(const CustomAddress& address, bool has_key,
                          std::string_view agreed_origin) {
  if (address.state != CustomAddress::State::Ok || !has_key || address.https || address.loopback ||
      address.localNetwork)
    return KeyOverHttp::None;
  return agreed_origin == address.origin ? KeyOverHttp::Allowed : KeyOverHttp::Ask;
}

}  // namespace tarnwick::engine
