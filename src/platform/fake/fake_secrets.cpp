#include "platform/fake/fake_secrets.h"

#include <cstdint>

namespace tarnwick::fake {

namespace {

constexpr std::uint8_t kFlip = 0x5A;
constexpr char kHex[] = "0123456789abcdef";

int hex_value(char digit) {
  if (digit >= '0' && digit <= '9')
    return digit - '0';
  if (digit >= 'a' && digit <= 'f')
    return digit - 'a' + 10;
  return -1;
}

}  // namespace

Result<std::string> FakeSecretProtection::protect(std::string_view secret) {
  if (const auto failure = failures_.find("protect"))
    return fail(*failure);
  std::string out(kMarker);
  for (const char c : secret) {
    const auto byte = static_cast<std::uint8_t>(static_cast<std::uint8_t>(c) ^ kFlip);
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

Result<std::string> FakeSecretProtection::unprotect(std::string_view protected_text) {
  if (const auto failure = failures_.find("unprotect"))
    return fail(*failure);
  if (!protected_text.starts_with(kMarker) || (protected_text.size() - kMarker.size()) % 2 != 0)
    return fail("not a protected value");
  std::string secret;
  for (std::size_t i = kMarker.size(); i < protected_text.size(); i += 2) {
    const int high = hex_value(protected_text[i]);
    const int low = hex_value(protected_text[i + 1]);
    if (high < 0 || low < 0)
      return fail("not a protected value");
    secret += static_cast<char>(static_cast<std::uint8_t>((high << 4) | low) ^ kFlip);
  }
  return secret;
}

Result<void> FakeSecretProtection::release(std::span<const std::string> replaced) {
  if (const auto failure = failures_.find("release"))
    return fail(*failure);
  released_.emplace_back(replaced.begin(), replaced.end());
  return {};
}

}  // namespace tarnwick::fake
