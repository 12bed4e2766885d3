#include "engine/catalogue.h"

#include <array>

// Base addresses of the services, fixed at build time (see the cache variables in
// src/CMakeLists.txt).
#if !defined(TARNWICK_OPENAI_BASE_URL) || !defined(TARNWICK_OPENROUTER_BASE_URL) || \
    !defined(TARNWICK_GROQ_BASE_URL) || !defined(TARNWICK_GEMINI_BASE_URL) ||       \
    !defined(TARNWICK_SERVICE_URL) || !defined(TARNWICK_WEBSITE_URL)
#error "the service addresses must be defined by the build"
#endif

namespace tarnwick::engine {

namespace {

// Built on first use, which C++ makes thread-safe, so it is ready even for code that runs during
// static initialisation. The last two values of a row are `isServer` and `isCustom`; rows that
// omit the second rely on its default.
const std::array<Provider, 6>& provider_table() {
  static const std::array<Provider, 6> table{{
      {"server", "Built-in (Free)", "", "", {}, "", true},
      {"openai",
       "OpenAI",
       TARNWICK_OPENAI_BASE_URL,
       "gpt-4o-mini",
       {{"gpt-4o-mini", "GPT-4o Mini"}, {"gpt-4o", "GPT-4o"}, {"gpt-4-turbo", "GPT-4 Turbo"}},
       "sk-...",
       false},
      {"openrouter",
       "OpenRouter (Free)",
       TARNWICK_OPENROUTER_BASE_URL,
       "meta-llama/llama-3.3-70b-instruct:free",
       {{"meta-llama/llama-3.3-70b-instruct:free", "Llama 3.3 70B"},
        {"deepseek/deepseek-r1-0528:free", "DeepSeek R1"},
        {"qwen/qwen3-235b-a22b:free", "Qwen3 235B"},
        {"google/gemma-3-27b-it:free", "Gemma 3 27B"},
        {"mistralai/mistral-small-3.1-24b-instruct:free", "Mistral Small 3.1"}},
       "sk-or-...",
       false},
      {"groq",
       "Groq (Free & Fast)",
       TARNWICK_GROQ_BASE_URL,
       "llama-3.3-70b-versatile",
       {{"llama-3.3-70b-versatile", "Llama 3.3 70B"},
        {"llama-3.1-8b-instant", "Llama 3.1 8B (Fast)"},
        {"mixtral-8x7b-32768", "Mixtral 8x7B"}},
       "gsk_...",
       false},
      {"gemini",
       "Google Gemini",
       TARNWICK_GEMINI_BASE_URL,
       "gemini-2.5-flash",
       {{"gemini-2.5-flash", "Gemini 2.5 Flash"},
        {"gemini-2.5-pro", "Gemini 2.5 Pro"},
        {"gemini-2.0-flash", "Gemini 2.0 Flash"}},
       "AIza...",
       false},
      {"custom", "Custom (OpenAI-compatible)", "", "", {}, "", false, true},
  }};
  return table;
}

// "auto" is an ordinary entry here, so `language_name("auto")` gives "Auto-detect".
const std::array<Language, 12> kLanguages{{
    {"auto", "Auto-detect"},
    {"id", "Indonesian"},
    {"en", "English"},
    {"zh", "Chinese"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"es", "Spanish"},
    {"fr", "French"},
    {"de", "German"},
    {"ru", "Russian"},
    {"ar", "Arabic"},
    {"pt", "Portuguese"},
}};

const std::array<AddressExample, 4> kCustomExamples{{
    {"Ollama", "http://localhost:11434/v1"},
    {"llama.cpp server", "http://localhost:8080/v1"},
    {"LM Studio", "http://localhost:1234/v1"},
    {"vLLM", "http://localhost:8000/v1"},
}};

}  // namespace

std::span<const AddressExample> custom_examples() {
  return kCustomExamples;
}

std::span<const Provider> providers() {
  return provider_table();
}

// The match is exact and case-sensitive: "openai" is found, "OpenAI" is not. Callers must handle
// null, since a settings record may carry a key the table lacks.
const Provider* find_provider(std::string_view key) {
  for (const Provider& provider : provider_table()) {
    if (provider.key == key)
      return &provider;
  }
  return nullptr;
}

std::span<const Language> languages() {
  return kLanguages;
}

// An unknown code comes back unchanged, so "it" yields "it" and the caller still has something to
// show.
std::string language_name(std::string_view code) {
  for (const Language& language : kLanguages) {
    if (language.code == code)
      return language.name;
  }
  return std::string(code);
}

Endpoints Endpoints::configured() {
  Endpoints endpoints;
  for (const Provider& provider : provider_table()) {
    // These two rows carry no base address, so leaving them out makes `base_for` answer with an
    // empty string for both.
    if (!provider.isServer && !provider.isCustom)
      endpoints.baseURL.emplace(provider.key, provider.baseURL);
  }
  endpoints.service = TARNWICK_SERVICE_URL;
  endpoints.website = TARNWICK_WEBSITE_URL;
  return endpoints;
}

std::string Endpoints::base_for(std::string_view provider) const {
  const auto found = baseURL.find(provider);
  return found == baseURL.end() ? std::string() : found->second;
}

std::vector<std::string> offered_providers(const ServerModels& server) {
  std::vector<std::string> keys;
  for (const Provider& provider : provider_table()) {
    // The built-in service is offered only while it is available; "custom" is offered even before
    // an address has been entered.
    if (!provider.isServer || server.serverAvailable)
      keys.push_back(provider.key);
  }
  return keys;
}

std::vector<Model> offered_models(std::string_view provider, const ServerModels& server) {
  if (provider == kServerProvider && server.serverAvailable)
    return server.serverModels;
  // An unavailable built-in service falls through to its table row, which has no models. "custom"
  // gives an empty list too, because its models are kept in the application state.
  const Provider* entry = find_provider(provider);
  return entry ? entry->models : std::vector<Model>{};
}

}  // namespace tarnwick::engine
