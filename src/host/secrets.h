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
  // Called once the stored texts were written: forgets the secrets behind exactly these texts,
  // which the caller itself replaced or removed in the file, so a replaced key does not linger
  // in a keyring. Nothing else is touched: another copy of the file (one kept aside, a backup)
  // may still name any other item. A text this protection did not make is left alone.
  // A protection whose texts hold the secret themselves has nothing to forget.
  virtual Result<void> release(std::span<const std::string> replaced) = 0;
};

}  // namespace tarnwick::host
