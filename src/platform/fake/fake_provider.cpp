#include "platform/fake/fake_provider.h"

#include <algorithm>
#include <optional>

#include "core/json.h"

namespace tarnwick::fake {

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string success_body(const engine::HttpRequest& request, const std::string& text) {
  if (ends_with(request.url, "/chat/completions"))
    return Json{{"choices", {{{"message", {{"role", "assistant"}, {"content", text}}}}}}}.dump();
  // A model list of an OpenAI-compatible server: the answer's text is its one model.
  if (ends_with(request.url, "/models"))
    return Json{{"object", "list"}, {"data", {{{"id", text}, {"object", "model"}}}}}.dump();
  return Json{{"translatedText", text}, {"provider", "fake"}}.dump();
}

enum class Waited { Done, TimedOut, Cancelled };

// Waits `length` on the clock, or only until `bound` when that comes first (or at the same time,
// as a real client's deadline does).
Waited wait(Clock& clock, Millis length, const std::optional<Millis>& bound,
            const CancelToken& token) {
  if (length <= Millis(0))
    return token.cancelled() ? Waited::Cancelled : Waited::Done;
  const bool cut = bound && *bound <= length;
  if (!clock.sleep_for(cut ? *bound : length, token) || token.cancelled())
    return Waited::Cancelled;
  return cut ? Waited::TimedOut : Waited::Done;
}

}  // namespace

void FakeProvider::script(std::vector<ProviderAnswer> answers) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
  next_ = 0;
}

int FakeProvider::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeProvider::max_concurrent_requests() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

ProviderAnswer FakeProvider::next_answer() {
  std::lock_guard lock(mutex_);
  ++requests_;
  max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
  if (answers_.empty()) {
    ProviderAnswer standard;
    standard.text = "Translated text";
    return standard;
  }
  const ProviderAnswer& answer = answers_[std::min(next_, answers_.size() - 1)];
  ++next_;
  return answer;
}

engine::HttpResult FakeProvider::send(const engine::HttpRequest& request, CancelToken* cancel) {
  Json sent{{"http", "request"}, {"method", request.method}, {"url", request.url}};
  if (request.direct)
    sent["direct"] = true;
  recorder_.record(std::move(sent));
  const ProviderAnswer scripted = next_answer();
  engine::HttpResult result = answer(request, scripted, cancel);
  {
    std::lock_guard lock(mutex_);
    --in_flight_;
  }
  if (const auto* response = std::get_if<engine::HttpResponse>(&result)) {
    recorder_.record({{"http", "answer"}, {"status", response->status}});
  } else {
    recorder_.record(
        {{"http", "answer"}, {"error", std::get<engine::HttpFailure>(result).message}});
  }
  return result;
}

engine::HttpResult FakeProvider::answer(const engine::HttpRequest& request,
                                        const ProviderAnswer& answer, CancelToken* cancel) {
  using Failure = engine::HttpFailure;
  if (answer.during)
    answer.during();
  CancelToken never;
  const CancelToken& token = cancel ? *cancel : never;
  const auto waited = [&](Millis length, const std::optional<Millis>& bound) -> Waited {
    return token.cancelled() ? Waited::Cancelled : wait(clock_, length, bound, token);
  };
  const auto failure_of = [](Waited end) {
    return end == Waited::Cancelled ? Failure{Failure::Kind::Cancelled, "Request was cancelled."}
                                    : Failure{Failure::Kind::Timeout, "Request timed out"};
  };
  if (const Waited end = waited(answer.delay, request.header_timeout); end != Waited::Done)
    return failure_of(end);
  if (answer.unreachable)
    return Failure{Failure::Kind::Connection, "Connection refused"};
  if (const Waited end = waited(answer.body_stall, request.body_stall_timeout); end != Waited::Done)
    return failure_of(end);
  if (answer.status >= 200 && answer.status < 300)
    return engine::HttpResponse{answer.status, {}, success_body(request, answer.text)};
  return engine::HttpResponse{
      answer.status, {}, Json{{"error", {{"message", answer.error}}}}.dump()};
}

}  // namespace tarnwick::fake
