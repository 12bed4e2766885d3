#pragma once

#include <string>
#include <string_view>

#include "host/secrets.h"

namespace tarnwick::linux_desktop {

// API keys kept by the desktop's Secret Service (GNOME Keyring, KWallet, KeePassXC) through
// libsecret, in the default collection. What the settings file holds is only a reference,
// "secret-service:<id>", to an item labelled "<product> API key" with the attributes
// {"application": identifier, "key-id": id}. The same key protected twice gets the same item.
//
// Where no Secret Service answers (none installed, no session bus, a locked keyring whose unlock
// was refused), `protect` fails with a text that says so and that the key was not saved: nothing
// is ever written in the clear, and the engine logs the failure where the user sees it.
class SecretServiceProtection final : public host::SecretProtection {
 public:
  explicit SecretServiceProtection(std::string identifier, std::string product_name);

  Result<std::string> protect(std::string_view secret) override;
  Result<std::string> unprotect(std::string_view protected_text) override;
  // Deletes this application's items these references name; other texts are not ours.
  Result<void> release(std::span<const std::string> replaced) override;

  // The prefix of every reference this backend writes.
  static constexpr std::string_view kReferencePrefix = "secret-service:";

 private:
  std::string identifier_;
  std::string label_;
};

}  // namespace tarnwick::linux_desktop
