#pragma once

#include "host/secrets.h"

namespace tarnwick::windows {

// API keys protected by DPAPI for the current user, with the program's own entropy beside the
// user's key, so another program of the same user cannot open the blob without knowing it. The
// stored text is "dpapi:" and the blob in Base64. A text that does not unprotect (another user's,
// altered, not ours) is an error: it never reads as a key.
class DpapiProtection final : public host::SecretProtection {
 public:
  static constexpr std::string_view kPrefix = "dpapi:";

  Result<std::string> protect(std::string_view secret) override;
  Result<std::string> unprotect(std::string_view protected_text) override;
  // The blobs hold the keys themselves: nothing is kept elsewhere to forget.
  Result<void> release(std::span<const std::string> replaced) override;
};

}  // namespace tarnwick::windows
