#include "engine/persistence.h"

#include <stdexcept>
#include <string>

#include "engine/catalogue.h"

namespace tarnwick::engine {

namespace {

std::string dump(const OrderedJson& json) {
  return json.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The record as the log shows it: keys, clear or protected, replaced by "***".
std::string record_for_log(const std::optional<OrderedJson>& record) {
  if (!record)
    return "null";
  if (!record->is_object())
    return dump(*record);
  OrderedJson shown = *record;
  shown["apiKeys"] = "***";
  if (shown.contains("apiKey"))
    shown["apiKey"] = "***";
  return dump(shown);
}

// A member that must be a string when present; none when absent or null.
std::optional<std::string> text_member(const OrderedJson& record, const char* name) {
  const auto found = record.find(name);
  if (found == record.end() || found->is_null())
    return std::nullopt;
  if (!found->is_string())
    throw std::runtime_error(std::string(name) + " is not a text");
  return found->get<std::string>();
}

// A member that must be a boolean when present; none when absent or null.
std::optional<bool> flag_member(const OrderedJson& record, const char* name) {
  const auto found = record.find(name);
  if (found == record.end() || found->is_null())
    return std::nullopt;
  if (!found->is_boolean())
    throw std::runtime_error(std::string(name) + " is not true or false");
  return found->get<bool>();
}

std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty())
    return std::nullopt;
  return value;
}

}  // namespace

SettingsPersistence::SettingsPersistence(AppState& state, host::StoreService& stores,
                                         host::SecretProtection& secrets, EngineLog& log)
    : state_(state), stores_(stores), secrets_(secrets), log_(log) {}

Result<host::KeyValueStore*> SettingsPersistence::store() {
  if (!store_) {
    Result<host::OpenedStore> opened = stores_.open(kSettingsFile);
    if (!opened)
      return fail(opened.error());
    if (opened.value().warning)
      log_.warn("[Settings] " + *opened.value().warning);
    store_ = opened.value().store;
  }
  return store_.get();
}

void SettingsPersistence::loadSettings() {
  log_.log("[Settings] Loading settings from storage...");
  std::optional<OrderedJson> saved;
  {
    std::lock_guard lock(mutex_);
    Result<host::KeyValueStore*> opened = store();
    Result<std::optional<OrderedJson>> read =
        opened ? opened.value()->get(kSettingsKey)
               : Result<std::optional<OrderedJson>>(fail(opened.error()));
    if (read)
      saved = std::move(read).value();
    else
      log_.error("Failed to load settings: " + read.error());
  }
  if (saved && saved->is_null())
    saved.reset();
  log_.log("[Settings] Loaded: " + record_for_log(saved));
  if (!saved) {
    log_.log("[Settings] No saved settings found");
    return;
  }
  try {
    apply(*saved);
  } catch (const std::exception& error) {
    log_.error(std::string("[Settings] Failed to load: ") + error.what());
  }
}

void SettingsPersistence::apply(const OrderedJson& record) {
  if (!record.is_object())
    throw std::runtime_error("the stored settings are not a JSON object");

  if (const auto provider = non_empty(text_member(record, "provider"))) {
    if (!find_provider(*provider))
      log_.warn("[Settings] Unknown provider \"" + *provider + "\", keeping it as stored");
    state_.setProvider(*provider);
  }
  if (const auto model = non_empty(text_member(record, "model")))
    state_.setModel(*model);

  apply_api_keys(record);

  struct ShortcutField {
    const char* name;
    const char* fallback;
    void (AppState::*set)(std::string);
  };
  static constexpr ShortcutField kShortcuts[] = {
      {"shortcut", kDefaultShortcut, &AppState::setShortcut},
      {"popupShortcut", kDefaultPopupShortcut, &AppState::setPopupShortcut},
      {"terminalShortcut", kDefaultTerminalShortcut, &AppState::setTerminalShortcut},
  };
  for (const ShortcutField& field : kShortcuts) {
    const auto value = non_empty(text_member(record, field.name));
    if (!value)
      continue;
    if (is_valid_stored_shortcut(*value)) {
      (state_.*field.set)(*value);
    } else {
      log_.warn("[Settings] Invalid " + std::string(field.name) + " \"" + *value +
                "\", resetting to default");
      (state_.*field.set)(field.fallback);
    }
  }

  if (const auto source = non_empty(text_member(record, "sourceLang")))
    state_.setSourceLang(*source);
  if (const auto target = non_empty(text_member(record, "targetLang")))
    state_.setTargetLang(*target);
  if (const auto autoStart = flag_member(record, "autoStart"))
    state_.setAutoStart(*autoStart);
  if (const auto enhance = flag_member(record, "enhanceEnabled"))
    state_.setEnhanceEnabled(*enhance);
  if (const auto shortcut = non_empty(text_member(record, "enhanceShortcut")))
    state_.setEnhanceShortcut(*shortcut);
  if (const auto sound = flag_member(record, "soundEnabled"))
    state_.setSoundEnabled(*sound);
  if (const auto loading = flag_member(record, "loadingEnabled"))
    state_.setLoadingEnabled(*loading);
  if (const auto enabled = flag_member(record, "appEnabled"))
    state_.setAppEnabled(*enabled);
  if (const auto language = non_empty(text_member(record, "uiLanguage")))
    state_.setUiLanguage(*language);
}

void SettingsPersistence::apply_api_keys(const OrderedJson& record) {
  const auto keys = record.find("apiKeys");
  if (keys != record.end() && keys->is_object()) {
    log_.log("[Settings] Loading API keys per provider");
    for (const Provider& provider : providers()) {
      const auto value = keys->find(provider.key);
      if (value == keys->end())
        continue;
      const auto key = non_empty(read_key(provider.key, *value));
      if (key) {
        // Straight into the record: the selection made above must not move.
        state_.update([&](State& s) { s.settings.apiKeys[provider.key] = *key; });
      }
    }
    return;
  }
  if (const auto legacy = non_empty(text_member(record, "apiKey"))) {
    log_.log("[Settings] Setting legacy API key");
    state_.setApiKey(*legacy);
  }
}

std::optional<std::string> SettingsPersistence::read_key(const std::string& provider,
                                                         const OrderedJson& value) {
  if (value.is_null())
    return std::nullopt;
  if (value.is_string())
    return value.get<std::string>();
  const auto blob = value.is_object() ? value.find("protected") : value.end();
  if (!value.is_object() || blob == value.end() || !blob->is_string())
    throw std::runtime_error("apiKeys." + provider + " is neither a key nor a protected key");
  Result<std::string> key = secrets_.unprotect(blob->get<std::string>());
  if (!key) {
    log_.warn("[Settings] Could not unprotect the stored " + provider +
              " API key, leaving it empty: " + key.error());
    return std::nullopt;
  }
  return std::move(key).value();
}

Result<OrderedJson> SettingsPersistence::protected_keys(const ApiKeys& keys) {
  OrderedJson stored = OrderedJson::object();
  for (const std::string& name : api_key_order(keys)) {
    const auto found = keys.find(name);
    if (found == keys.end() || !found->second) {
      stored[name] = nullptr;
      continue;
    }
    Result<std::string> blob = secrets_.protect(*found->second);
    if (!blob)
      return fail("could not protect the " + name + " API key: " + blob.error());
    stored[name] = OrderedJson{{"protected", std::move(blob).value()}};
  }
  return stored;
}

// The protected texts of a record made by protected_keys.
std::vector<std::string> SettingsPersistence::protected_texts(const OrderedJson& keys) {
  std::vector<std::string> texts;
  for (const auto& [name, value] : keys.items()) {
    if (value.is_object())
      texts.push_back(value.at("protected").get<std::string>());
  }
  return texts;
}

Result<void> SettingsPersistence::save() {
  const Settings settings = state_.settings();
  log_.log("[Settings] Saving settings: " + dump(settings_record(settings, "***")));
  std::vector<std::string> kept;
  Result<void> saved = [&]() -> Result<void> {
    std::lock_guard lock(mutex_);
    Result<OrderedJson> keys = protected_keys(settings.apiKeys);
    if (!keys)
      return fail(keys.error());
    kept = protected_texts(keys.value());
    Result<host::KeyValueStore*> opened = store();
    if (!opened)
      return fail(opened.error());
    Result<void> set =
        opened.value()->set(kSettingsKey, settings_record(settings, std::move(keys).value()));
    if (!set)
      return set;
    return opened.value()->save();
  }();
  if (!saved) {
    log_.error("Failed to save settings: " + saved.error());
    return saved;
  }
  log_.log("[Settings] Saved successfully");
  // Only once the file no longer refers to them: a failed save keeps the old file, and with it
  // the old keys' references.
  if (Result<void> released = secrets_.release_unused(kept); !released)
    log_.warn("[Settings] Could not remove replaced API keys: " + released.error());
  return {};
}

}  // namespace tarnwick::engine
