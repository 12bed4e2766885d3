#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tarnwick::host {

// The operating system's per-user protection of secrets at rest. `protect` turns a secret into a
// text that is safe to store in a file (a blob only this user can open, or a reference to a
// keyring entry); `unprotect` gives the secret back.
class SecretProtection {
 public:
  virtual ~SecretProtection() = default;
  virtual Result<std::string> protect(std::string_view secret) = 0;
  virtual Result<std::string> unprotect(std::string_view protected_text) = 0;
  // Called after the stored texts were written: forgets every secret of ours that none of
  // `kept` refers to any more, so a replaced or removed key does not linger in a keyring.
  // A protection whose texts hold the secret themselves has nothing to forget.
  virtual Result<void> release_unused(std::span<const std::string> kept) = 0;
};

}  // namespace tarnwick::host
