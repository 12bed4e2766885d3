#include "engine/custom_models.h"

#include "engine/custom_address.h"

namespace tarnwick::engine {

std::optional<std::vector<Model>> read_model_list(std::string_view body) {
  const Json answer = parse_json_or_discarded(body);
  const Json* list = nullptr;
  if (answer.is_array())
    list = &answer;
  else if (answer.is_object() && answer.contains("data") && answer["data"].is_array())
    list = &answer["data"];
  if (!list)
    return std::nullopt;
  std::vector<Model> models;
  for (const Json& entry : *list) {
    const Json* id = entry.is_object() && entry.contains("id") ? &entry["id"] : &entry;
    if (id->is_string() && !id->get_ref<const std::string&>().empty() &&
        id->get_ref<const std::string&>().size() <= kMaxModelIdBytes)
      models.push_back({id->get<std::string>(), id->get<std::string>()});
  }
  if (models.empty())
    return std::nullopt;
  return models;
}

CustomModelList::CustomModelList(HttpClient& http, AppState& state, FlowScheduler& scheduler,
                                 Clock& clock, EngineLog& log)
    : http_(http), state_(state), log_(log), pending_(scheduler, clock), changes_(state) {}

CustomModelList::~CustomModelList() {
  stop();
}

CustomModelList::Subject CustomModelList::subject_of(const Settings& settings) {
  return {settings.provider == kCustomProvider, settings.customBaseUrl,
          api_key_for(settings, kCustomProvider), settings.customHttpKeyOrigin};
}

void CustomModelList::start() {
  const bool started = changes_.start([this](AppState::Change change) {
    if (change.settings)
      changed();
  });
  if (!started)
    return;
  const Subject subject = subject_of(state_.settings());
  {
    std::lock_guard lock(mutex_);
    seen_ = subject;
  }
  if (subject.custom)
    pending_.schedule(Millis(0), [this, subject] { fetch(subject); });
}

void CustomModelList::refresh() {
  const Subject subject = subject_of(state_.settings());
  pending_.schedule(Millis(0), [this, subject] { fetch(subject); });
}

void CustomModelList::stop() {
  std::shared_ptr<CancelToken> current;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    current = current_;
  }
  pending_.cancel();
  if (current)
    current->cancel();
}

void CustomModelList::changed() {
  const Subject subject = subject_of(state_.settings());
  bool address_committed = false;
  {
    std::lock_guard lock(mutex_);
    if (seen_ == subject)
      return;
    // A committed address is the user's word that it is complete: no typing to wait out.
    address_committed =
        seen_ && seen_->custom && subject.custom && seen_->address != subject.address;
    seen_ = subject;
  }
  pending_.cancel();
  const bool wanted =
      subject.custom && classify_address(subject.address).state == CustomAddress::State::Ok;
  // The list in the state is about settings the user no longer has: the views see at once that
  // a new one is coming, or that there is none to have.
  set_for(subject, {{}, wanted ? CustomModelsStatus::Loading : CustomModelsStatus::Idle});
  if (wanted)
    pending_.schedule(address_committed ? Millis(0) : kDelay, [this, subject] { fetch(subject); });
}

void CustomModelList::fetch(const Subject& subject) {
  const CustomAddress address = classify_address(subject.address);
  if (!subject.custom || address.state != CustomAddress::State::Ok) {
    set_for(subject, {});
    return;
  }
  auto token = std::make_shared<CancelToken>();
  {
    std::lock_guard lock(mutex_);
    if (stopped_)
      return;
    current_ = token;
  }
  set_for(subject, {{}, CustomModelsStatus::Loading});
  HttpRequest request{
      "GET",    address.base + "/models", {{"Accept", "application/json"}}, "", kTimeout,
      kTimeout, reached_directly(address)};
  // The key goes only where a chat request would send it.
  if (!subject.key.empty() &&
      key_over_http(address, true, subject.agreed_origin) != KeyOverHttp::Ask)
    request.headers.insert(request.headers.begin(), {"Authorization", "Bearer " + subject.key});
  const HttpResult result = http_.send(request, token.get());
  if (token->cancelled())
    return;

  std::optional<std::vector<Model>> models;
  std::string why;
  if (const auto* failure = std::get_if<HttpFailure>(&result)) {
    why = failure->message;
  } else if (const auto& response = std::get<HttpResponse>(result); !response.success()) {
    why = "status " + std::to_string(response.status);
  } else {
    models = read_model_list(response.body);
    why = "the answer holds no model list";
  }
  bool tell = false;
  {
    std::lock_guard lock(mutex_);
    if (models)
      told_.erase(address.base);
    else
      tell = told_.insert(address.base).second;
  }
  if (tell)
    log_.log("[CustomModels] No model list at " + address.origin + " (" + why +
             "); the model is typed instead");
  set_for(subject, models ? CustomModels{std::move(*models), CustomModelsStatus::Listed}
                          : CustomModels{{}, CustomModelsStatus::Unlisted});
}

void CustomModelList::set_for(const Subject& subject, CustomModels models) {
  // Tested and set under the state's lock: an answer about settings the user has changed since
  // is dropped, never set over the newer state.
  state_.update([&](State& s) {
    if (subject_of(s.settings) == subject)
      s.custom = std::move(models);
  });
}

}  // namespace tarnwick::engine
