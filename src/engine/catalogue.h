#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::engine {

struct Model {
  std::string id;
  std::string name;
  bool operator==(const Model&) const = default;
};

// The longest model identifier a server's list may hold; an entry with a longer one is no model.
inline constexpr std::size_t kMaxModelIdBytes = 256;
// A model's display name from a server, as the selectors show it: at most this many characters.
inline constexpr std::size_t kMaxModelNameChars = 100;

struct Provider {
  std::string key;
  std::string name;
  std::string baseURL;  // the configured base address; empty for `server`
  std::string defaultModel;
  std::vector<Model> models;
  std::string keyPlaceholder;
  bool isServer = false;
  // An OpenAI-compatible server of the user's own: its address comes from the settings.
  bool isCustom = false;
};

inline constexpr std::string_view kServerProvider = "server";
inline constexpr std::string_view kDefaultProvider = "gemini";
inline constexpr std::string_view kCustomProvider = "custom";

// The six providers in the order of the provider selector, the user's own server last.
std::span<const Provider> providers();
// Null for a key the catalogue does not hold.
const Provider* find_provider(std::string_view key);

struct Language {
  std::string code;
  std::string name;
};

// The twelve languages in the order of the language selectors ("auto" first).
std::span<const Language> languages();
// The language's name; a code the list does not hold stands for itself.
std::string language_name(std::string_view code);

// Addresses the usual local servers listen on, offered as examples for the custom provider.
struct AddressExample {
  std::string name;
  std::string address;
};
std::span<const AddressExample> custom_examples();

// Where requests go. Built from the build-time configuration; tests point it at loopback.
struct Endpoints {
  std::map<std::string, std::string, std::less<>> baseURL;  // by provider key
  std::string service;  // base address of the vendor's translation service; empty: none
  std::string website;  // the product website, sent to OpenRouter as the referer

  static Endpoints configured();
  // The base address of a chat provider; empty when unknown.
  std::string base_for(std::string_view provider) const;
};

// The server model list as the vendor service last sent it.
struct ServerModels {
  std::vector<Model> serverModels;
  std::string defaultModel;
  bool serverAvailable = false;
  bool operator==(const ServerModels&) const = default;
};

// Provider keys offered by the provider selector: all in catalogue order, `server` only while
// the service is available, `custom` always.
std::vector<std::string> offered_providers(const ServerModels& server);
// Models offered for `provider`: the server's list for `server` while available, otherwise the
// catalogue's (empty for `server` and for unknown keys).
std::vector<Model> offered_models(std::string_view provider, const ServerModels& server);

}  // namespace tarnwick::engine
