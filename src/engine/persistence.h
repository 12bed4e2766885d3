#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "engine/app_state.h"
#include "engine/log.h"
#include "host/secrets.h"
#include "host/store.h"

namespace tarnwick::engine {

inline constexpr const char* kSettingsFile = "settings.json";
inline constexpr const char* kSettingsKey = "settings";

// Loads the settings record from the store file into the application state and saves it back.
//
// On disk each API key is kept protected: `apiKeys` members are null or {"protected": "<text>"}
// as the secret protection made it. A key an older file holds in the clear (a string member, or
// the legacy "apiKey") is still read, and the next save writes it protected; after a save the
// file holds no key in the clear.
//
// A stored `provider` the catalogue does not hold is kept as it is (with a warning): the load goes
// on with the rest of the record, a stored `model` still applies, and the next save writes the
// same provider back instead of replacing the user's choice with the default.
//
// The store is opened on first use and kept. Loads and saves run one at a time.
class SettingsPersistence {
 public:
  SettingsPersistence(AppState& state, host::StoreService& stores, host::SecretProtection& secrets,
                      EngineLog& log);

  // Reads the record and applies it through the state's setters. Never fails: problems are
  // logged and the fields not applied keep their values.
  void loadSettings();
  // Writes the current record. The error is logged and passed on.
  Result<void> save();

 private:
  Result<host::KeyValueStore*> store();
  // Applies a stored record; throws std::runtime_error at a member it cannot apply.
  void apply(const OrderedJson& record);
  void apply_api_keys(const OrderedJson& record);
  // A stored key: a string (kept in the clear by an older version) or a protected value.
  std::optional<std::string> read_key(const std::string& provider, const OrderedJson& value);
  Result<OrderedJson> protected_keys(const ApiKeys& keys);
  static std::vector<std::string> protected_texts(const OrderedJson& keys);

  AppState& state_;
  host::StoreService& stores_;
  host::SecretProtection& secrets_;
  EngineLog& log_;
  std::mutex mutex_;
  std::shared_ptr<host::KeyValueStore> store_;
};

}  // namespace tarnwick::engine
