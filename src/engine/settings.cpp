#include "engine/settings.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "engine/catalogue.h"

namespace tarnwick::engine {

ApiKeys default_api_keys() {
  ApiKeys keys;
  for (const Provider& provider : providers())
    keys.emplace(provider.key, std::nullopt);
  return keys;
}

std::vector<std::string> api_key_order(const ApiKeys& keys) {
  std::vector<std::string> order;
  for (const Provider& provider : providers())
    order.push_back(provider.key);
  for (const auto& [name, value] : keys) {
    if (!find_provider(name))
      order.push_back(name);
  }
  return order;
}

OrderedJson settings_record(const Settings& settings, OrderedJson api_keys) {
  OrderedJson record = OrderedJson::object();
  record["appEnabled"] = settings.appEnabled;
  record["uiLanguage"] = settings.uiLanguage;
  record["apiKeys"] = std::move(api_keys);
  record["provider"] = settings.provider;
  record["model"] = settings.model;
  record["shortcut"] = settings.shortcut;
  record["popupShortcut"] = settings.popupShortcut;
  record["terminalShortcut"] = settings.terminalShortcut;
  record["sourceLang"] = settings.sourceLang;
  record["targetLang"] = settings.targetLang;
  record["autoStart"] = settings.autoStart;
  record["enhanceEnabled"] = settings.enhanceEnabled;
  record["enhanceShortcut"] = settings.enhanceShortcut;
  record["soundEnabled"] = settings.soundEnabled;
  record["loadingEnabled"] = settings.loadingEnabled;
  record["customBaseUrl"] = settings.customBaseUrl;
  record["customModel"] = settings.customModel;
  record["customHttpKeyOrigin"] = settings.customHttpKeyOrigin;
  return record;
}

OrderedJson masked_api_keys(const ApiKeys& keys) {
  OrderedJson masked = OrderedJson::object();
  for (const std::string& name : api_key_order(keys)) {
    const auto found = keys.find(name);
    const bool set = found != keys.end() && found->second.has_value();
    masked[name] = set ? OrderedJson("***") : OrderedJson(nullptr);
  }
  return masked;
}

std::string api_key_for(const Settings& settings, std::string_view provider) {
  const auto key = settings.apiKeys.find(provider);
  return key != settings.apiKeys.end() && key->second ? *key->second : std::string();
}

std::string current_api_key(const Settings& settings) {
  return api_key_for(settings, settings.provider);
}

bool is_valid_stored_shortcut(std::string_view accelerator) {
  static constexpr std::array<std::string_view, 8> kModifiers{
      "control", "ctrl", "alt", "shift", "meta", "command", "commandorcontrol", "super"};
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = accelerator.find('+', start);
    parts.push_back(text::trim(accelerator.substr(start, plus - start)));
    if (plus == std::string_view::npos)
      break;
    start = plus + 1;
  }
  if (parts.size() < 2)
    return false;
  const std::string key = text::to_lower(parts.back());
  return std::find(kModifiers.begin(), kModifiers.end(), key) == kModifiers.end();
}

}  // namespace tarnwick::engine
