#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/result.h"
#include "engine/catalogue.h"
#include "engine/chat.h"
#include "engine/http.h"
#include "engine/log.h"
#include "engine/request_policy.h"

namespace tarnwick::engine {

struct TranslateRequest {
  std::string text;
  std::string sourceLang;
  std::string targetLang;
  std::string apiKey;
  std::string provider;
  std::string model;  // empty: the provider's default model
  std::shared_ptr<CancelToken> signal;
};

struct EnhanceRequest {
  std::string text;
  std::string targetLang;
  std::string apiKey;
  std::string provider;
  std::string model;
  std::shared_ptr<CancelToken> signal;
};

struct TranslationResult {
  std::string translatedText;
  std::optional<std::string> detectedLang;
  bool operator==(const TranslationResult&) const = default;
};

// Turns one text into its translation or its improved translation, through the chosen
// provider's chat-completion API or the vendor's translation service. Keeps no state between
// calls; several calls may run at once. Every failure is one message for the user.
class TranslationClient {
 public:
  struct Options {
    Endpoints endpoints = Endpoints::configured();
    Millis attempt_timeout = policy::kAttemptTimeout;
    // Uniform in [0, 1): the jitter of the back-off between attempts.
    std::function<double()> random;
    // The wall clock that a "retry-after" date is measured against.
    std::function<policy::WallTime()> wall_clock;
  };

  TranslationClient(HttpClient& http, Clock& clock, EngineLog& log);
  // Without `random` or `wall_clock` in the options, the system's are used.
  TranslationClient(HttpClient& http, Clock& clock, EngineLog& log, Options options);

  Result<TranslationResult> translateText(const TranslateRequest& request);
  Result<TranslationResult> enhanceText(const EnhanceRequest& request);

 private:
  struct Call;
  Result<TranslationResult> run(const Call& call);
  std::optional<std::string> ask_service(const Call& call);
  Result<std::string> ask_chat(const Call& call, const Provider& provider);

  HttpClient& http_;
  Clock& clock_;
  EngineLog& log_;
  Options options_;
};

}  // namespace tarnwick::engine
