#include "engine/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnwick::engine {
namespace {

TEST(CatalogueTest, ProvidersInSelectorOrderWithNamesDefaultModelsAndPlaceholders) {
  struct Row {
    const char* key;
    const char* name;
    const char* defaultModel;
    const char* placeholder;
    std::size_t models;
  };
  const Row rows[] = {
      {"server", "Built-in (Free)", "", "", 0},
      {"openai", "OpenAI", "gpt-4o-mini", "sk-...", 3},
      {"openrouter", "OpenRouter (Free)", "meta-llama/llama-3.3-70b-instruct:free", "sk-or-...", 5},
      {"groq", "Groq (Free & Fast)", "llama-3.3-70b-versatile", "gsk_...", 3},
      {"gemini", "Google Gemini", "gemini-2.5-flash", "AIza...", 3},
      {"custom", "Custom (OpenAI-compatible)", "", "", 0},
  };
  ASSERT_EQ(providers().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Provider& provider = providers()[i];
    SCOPED_TRACE(provider.key);
    EXPECT_EQ(provider.key, rows[i].key);
    EXPECT_EQ(provider.name, rows[i].name);
    EXPECT_EQ(provider.defaultModel, rows[i].defaultModel);
    EXPECT_EQ(provider.keyPlaceholder, rows[i].placeholder);
    EXPECT_EQ(provider.models.size(), rows[i].models);
    EXPECT_EQ(provider.isServer, provider.key == "server");
    EXPECT_EQ(provider.isCustom, provider.key == "custom");
    // The default model is the first one offered.
    if (!provider.models.empty()) {
      EXPECT_EQ(provider.models.front().id, provider.defaultModel);
    }
  }
  EXPECT_EQ(find_provider("groq")->models[1],
            (Model{"llama-3.1-8b-instant", "Llama 3.1 8B (Fast)"}));
  EXPECT_EQ(find_provider("mistral"), nullptr);
}

TEST(CatalogueTest, LanguageNamesAndUnlistedCodesStandingForThemselves) {
  ASSERT_EQ(languages().size(), 12u);
  EXPECT_EQ(languages().front().code, "auto");
  EXPECT_EQ(languages().back().code, "pt");
  EXPECT_EQ(language_name("pt"), "Portuguese");
  EXPECT_EQ(language_name("id"), "Indonesian");
  EXPECT_EQ(language_name("auto"), "Auto-detect");
  EXPECT_EQ(language_name("xx"), "xx");
}

TEST(CatalogueTest, ConfiguredEndpointsAreThePublicApisWithoutAVendorService) {
  const Endpoints endpoints = Endpoints::configured();
  EXPECT_EQ(endpoints.base_for("gemini"),
            "https://generativelanguage.googleapis.com/v1beta/openai");
  EXPECT_EQ(endpoints.base_for("openrouter"), "https://openrouter.ai/api/v1");
  EXPECT_EQ(endpoints.base_for("server"), "");
  // The custom server's address is the user's, never a configured one.
  EXPECT_EQ(endpoints.base_for("custom"), "");
  EXPECT_EQ(endpoints.service, "");
  EXPECT_EQ(endpoints.website, "https://tarnwick.app");
}

TEST(CatalogueTest, ServerIsOfferedOnlyWhileTheServiceIsAvailableAndCustomAlwaysLast) {
  ServerModels server;
  EXPECT_EQ(offered_providers(server),
            (std::vector<std::string>{"openai", "openrouter", "groq", "gemini", "custom"}));
  EXPECT_TRUE(offered_models("server", server).empty());
  EXPECT_EQ(offered_models("groq", server).size(), 3u);
  EXPECT_TRUE(offered_models("mistral", server).empty());

  server = {{{"m-fast", "Fast"}, {"m-good", "Good"}}, "m-fast", true};
  EXPECT_EQ(offered_providers(server).front(), "server");
  EXPECT_EQ(offered_providers(server).back(), "custom");
  EXPECT_EQ(offered_models("server", server), server.serverModels);
}

}  // namespace
}  // namespace tarnwick::engine
