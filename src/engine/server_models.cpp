#include "engine/server_models.h"

#include <algorithm>
#include <optional>

#include "core/json.h"
#include "core/text.h"

namespace tarnwick::engine {

namespace {

// The list of an answer, or none when an entry is not a model.
std::optional<std::vector<Model>> read_models(const Json& list) {
  std::vector<Model> models;
  for (const Json& entry : list) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string())
      return std::nullopt;
    const std::string& id = entry["id"].get_ref<const std::string&>();
    if (id.size() > kMaxModelIdBytes)
      return std::nullopt;
    const auto name = entry.find("name");
    models.push_back(
        {id, name != entry.end() && name->is_string()
                 ? text::excerpt(name->get_ref<const std::string&>(), kMaxModelNameChars)
                 : id});
  }
  return models;
}

}  // namespace

Result<std::optional<ServerModels>> read_server_models(std::string_view body) {
  const Json answer = parse_json_or_discarded(body);
  if (answer.is_discarded())
    return fail("the answer is not JSON");
  if (!answer.is_object() || answer.value("fallbackEnabled", Json()) != true)
    return std::optional<ServerModels>();
  const auto list = answer.find("models");
  if (list == answer.end() || !list->is_array() || list->empty())
    return std::optional<ServerModels>();
  std::optional<std::vector<Model>> models = read_models(*list);
  if (!models)
    return std::optional<ServerModels>();
  const auto named = answer.find("defaultModel");
  const bool has_default = named != answer.end() && named->is_string() &&
                           named->get_ref<const std::string&>().size() <= kMaxModelIdBytes;
  return std::optional<ServerModels>(
      ServerModels{std::move(*models), has_default ? named->get<std::string>() : "", true});
}

ServerModelList::ServerModelList(HttpClient& http, Endpoints endpoints, AppState& state,
                                 FlowScheduler& scheduler, EngineLog& log)
    : http_(http),
      endpoints_(std::move(endpoints)),
      state_(state),
      scheduler_(scheduler),
      log_(log) {
  observer_ = state_.subscribe([this](AppState::Change change) {
    if (change.settings || change.server)
      autoSelect();
  });
}

ServerModelList::~ServerModelList() {
  state_.unsubscribe(observer_);
}

void ServerModelList::fetch() {
  if (endpoints_.service.empty()) {
    log_.log("[ServerModels] Server not available");
    return;
  }
  const HttpRequest request{"GET",
                            endpoints_.service + "/api/translate/status",
                            {{"Content-Type", "application/json"}},
                            "",
                            kTimeout,
                            kTimeout};
  // The whole answer, not only its headers, must come in time: a stop or the time-out ends it.
  auto ending = std::make_shared<CancelToken>();
  {
    std::lock_guard lock(mutex_);
    current_ = ending;
    if (stopped_)
      ending->cancel();
  }
  scheduler_.run_after(kTimeout, [ending] { ending->cancel(); });
  const HttpResult result = http_.send(request, ending.get());
  const auto* response = std::get_if<HttpResponse>(&result);
  if (!response) {
    log_.log("[ServerModels] Server not available");
    return;
  }
  if (!response->success())
    return;
  Result<std::optional<ServerModels>> offered = read_server_models(response->body);
  if (!offered) {
    log_.log("[ServerModels] Server not available");
    return;
  }
  if (!offered.value())
    return;
  ServerModels server = std::move(*offered.value());
  log_.log("[ServerModels] Available: " + std::to_string(server.serverModels.size()) +
           " Default: " + text::excerpt(server.defaultModel, kMaxModelIdBytes));
  state_.setServerModels(std::move(server));
}

void ServerModelList::stop() {
  std::shared_ptr<CancelToken> current;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    current = current_;
  }
  if (current)
    current->cancel();
}

void ServerModelList::autoSelect() {
  std::string chosen;
  state_.update([&](State& s) {
    const ServerModels& server = s.server;
    if (s.settings.provider != kServerProvider || !server.serverAvailable ||
        server.defaultModel.empty())
      return;
    const std::string& model = s.settings.model;
    const bool listed = std::any_of(server.serverModels.begin(), server.serverModels.end(),
                                    [&](const Model& m) { return m.id == model; });
    if (!model.empty() && listed)
      return;
    s.settings.model = server.defaultModel;
    chosen = server.defaultModel;
  });
  if (!chosen.empty())
    log_.log("[Settings] Auto-selecting server default model: " + chosen);
}

}  // namespace tarnwick::engine
