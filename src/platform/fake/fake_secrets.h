#pragma once

#include <string>
#include <vector>

#include "host/secrets.h"
#include "platform/fake/failures.h"

namespace tarnwick::fake {

// A reversible stand-in for the system's protection: "fake-protected:" followed by the secret's
// bytes, each flipped and written in hex, so no secret appears in the clear and tests can tell a
// protected value at a glance. "protect", "unprotect" and "release" can be told to fail.
class FakeSecretProtection final : public host::SecretProtection {
 public:
  static constexpr std::string_view kMarker = "fake-protected:";

  Result<std::string> protect(std::string_view secret) override;
  Result<std::string> unprotect(std::string_view protected_text) override;
  Result<void> release(std::span<const std::string> replaced) override;

  // The texts of every release call, in order.
  const std::vector<std::vector<std::string>>& released() const { return released_; }

  Failures& failures() { return failures_; }

 private:
  Failures failures_;
  std::vector<std::vector<std::string>> released_;
};

}  // namespace tarnwick::fake
