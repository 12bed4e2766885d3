#include "engine/client.h"

#include <random>
#include <string_view>

#include "core/json.h"
#include "core/text.h"

namespace tarnwick::engine {

namespace {

using chat::Operation;

// The user-facing texts that differ between the two operations.
struct Messages {
  const char* empty;
  const char* cancelled;
  const char* server_unavailable;
  const char* no_content;
};

const Messages& messages_for(Operation operation) {
  static const Messages translate{
      "No text to translate", "Translation cancelled",
      "Translation server unavailable. Please try again or use your own API key.",
      "No translation received"};
  static const Messages enhance{
      "No text to enhance", "Enhancement cancelled",
      "Enhancement server unavailable. Please try again or use your own API key.",
      "No enhanced text received"};
  return operation == Operation::Translate ? translate : enhance;
}

double system_random() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

// The message of a chat attempt that failed for good.
std::string failure_message(const HttpResult& result, const Provider& provider) {
  if (const auto* failure = std::get_if<HttpFailure>(&result)) {
    switch (failure->kind) {
      case HttpFailure::Kind::Connection:
        return "API error: Connection error.";
      case HttpFailure::Kind::Timeout:
        return "API error: Request timed out.";
      case HttpFailure::Kind::Cancelled:
      case HttpFailure::Kind::TooLarge:
        return failure->message;
    }
  }
  const HttpResponse& response = std::get<HttpResponse>(result);
  switch (response.status) {
    case 401:
      return "Invalid API key";
    case 429:
      return "Rate limit exceeded. Please try again later.";
    case 500:
      return provider.name + " server error. Please try again.";
    default:
      return "API error: " + std::to_string(response.status) + " " +
             chat::provider_error_text(response.body);
  }
}

bool retryable(const HttpResult& result) {
  if (const auto* response = std::get_if<HttpResponse>(&result))
    return policy::should_retry(*response);
  const auto kind = std::get<HttpFailure>(result).kind;
  return kind == HttpFailure::Kind::Connection || kind == HttpFailure::Kind::Timeout;
}

}  // namespace

struct TranslationClient::Call {
  Operation operation;
  std::string_view text;
  std::string_view sourceLang;
  std::string_view targetLang;
  std::string_view apiKey;
  std::string_view provider;
  std::string_view model;
  CancelToken* signal;
};

TranslationClient::TranslationClient(HttpClient& http, Clock& clock, EngineLog& log)
    : TranslationClient(http, clock, log, Options{}) {}

TranslationClient::TranslationClient(HttpClient& http, Clock& clock, EngineLog& log,
                                     Options options)
    : http_(http), clock_(clock), log_(log), options_(std::move(options)) {
  if (!options_.random)
    options_.random = system_random;
  if (!options_.wall_clock)
    options_.wall_clock = [] { return std::chrono::system_clock::now(); };
}

Result<TranslationResult> TranslationClient::translateText(const TranslateRequest& request) {
  return run({Operation::Translate, request.text, request.sourceLang, request.targetLang,
              request.apiKey, request.provider, request.model, request.signal.get()});
}

Result<TranslationResult> TranslationClient::enhanceText(const EnhanceRequest& request) {
  return run({Operation::Enhance, request.text, "auto", request.targetLang, request.apiKey,
              request.provider, request.model, request.signal.get()});
}

Result<TranslationResult> TranslationClient::run(const Call& call) {
  const Messages& messages = messages_for(call.operation);
  if (text::trim(call.text).empty())
    return fail(messages.empty);
  if (call.signal && call.signal->cancelled())
    return fail(messages.cancelled);
  const Provider* provider = find_provider(call.provider);
  if (!provider)
    return fail("Unknown provider: " + std::string(call.provider));

  // The client detects no language: a given source is passed back, "auto" is left to the model.
  std::optional<std::string> detected;
  if (call.sourceLang != "auto")
    detected = std::string(call.sourceLang);

  if (provider->isServer) {
    std::optional<std::string> translated = ask_service(call);
    if (!translated)
      return fail(messages.server_unavailable);
    return TranslationResult{std::move(*translated), std::move(detected)};
  }
  if (call.apiKey.empty())
    return fail("API key is required");
  Result<std::string> content = ask_chat(call, *provider);
  if (!content)
    return fail(content.error());
  return TranslationResult{std::move(content).value(), std::move(detected)};
}

std::optional<std::string> TranslationClient::ask_service(const Call& call) {
  if (options_.endpoints.service.empty()) {
    log_.warn("[Server] Error, falling back: no translation service is configured");
    return std::nullopt;
  }
  OrderedJson body = OrderedJson::object();
  body["text"] = call.text;
  body["sourceLang"] = call.sourceLang;
  body["targetLang"] = call.targetLang;
  body["enhance"] = call.operation == Operation::Enhance;
  body["model"] = call.model;
  const HttpRequest request{"POST",
                            options_.endpoints.service + "/api/translate",
                            {{"Content-Type", "application/json"}},
                            body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace),
                            std::nullopt};
  const HttpResult result = http_.send(request, call.signal);
  if (const auto* failure = std::get_if<HttpFailure>(&result)) {
    log_.warn("[Server] Error, falling back: " + failure->message);
    return std::nullopt;
  }
  const HttpResponse& response = std::get<HttpResponse>(result);
  if (!response.success()) {
    log_.warn("[Server] Not available, falling back to embedded key");
    return std::nullopt;
  }
  const Json answer = Json::parse(response.body, nullptr, false);
  if (answer.is_discarded() || !answer.is_object()) {
    log_.warn("[Server] Error, falling back: the answer is not a JSON object");
    return std::nullopt;
  }
  const auto translated = answer.find("translatedText");
  if (translated == answer.end() || !translated->is_string()) {
    log_.warn("[Server] Error, falling back: the answer has no translatedText");
    return std::nullopt;
  }
  const auto provider = answer.find("provider");
  const std::string via = provider == answer.end() ? "null"
                          : provider->is_string()  ? provider->get<std::string>()
                                                   : provider->dump();
  log_.log("[Server] Translation successful via " + via);
  return translated->get<std::string>();
}

Result<std::string> TranslationClient::ask_chat(const Call& call, const Provider& provider) {
  const Messages& messages = messages_for(call.operation);
  HttpRequest request{
      "POST",
      options_.endpoints.base_for(provider.key) + "/chat/completions",
      {{"Authorization", "Bearer " + std::string(call.apiKey)},
       {"Content-Type", "application/json"},
       {"Accept", "application/json"}},
      chat::request_body(call.operation, call.model.empty() ? provider.defaultModel : call.model,
                         call.text, call.sourceLang, call.targetLang),
      options_.attempt_timeout};
  if (provider.key == "openrouter") {
    request.headers.emplace_back("HTTP-Referer", options_.endpoints.website);
    request.headers.emplace_back("X-Title", TARNWICK_PRODUCT_NAME);
  }

  CancelToken never;
  CancelToken& token = call.signal ? *call.signal : never;
  for (int retries = 0;; ++retries) {
    const HttpResult result = http_.send(request, &token);
    // Whatever went wrong, a signalled handle means the user cancelled.
    if (token.cancelled())
      return fail(messages.cancelled);
    const auto* response = std::get_if<HttpResponse>(&result);
    if (response && response->success()) {
      std::optional<std::string> content = chat::answer_content(response->body);
      if (!content)
        return fail(messages.no_content);
      return std::move(*content);
    }
    if (retries == policy::kMaxRetries || !retryable(result))
      return fail(failure_message(result, provider));
    const Millis wait =
        policy::retry_wait(response, retries, options_.random(), options_.wall_clock());
    // A cancellation ends the wait at once; no further attempt is made.
    if (!clock_.sleep_for(wait, token) || token.cancelled())
      return fail(messages.cancelled);
  }
}

}  // namespace tarnwick::engine
