#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "engine/app_state.h"
#include "engine/catalogue.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "engine/http.h"

namespace tarnwick::engine {

// What the service's status answer offers: its models and default model when the fallback is
// enabled and the list is usable (every entry a model with an identifier of at most
// kMaxModelIdBytes; names as text::excerpt shows them, a default model longer than an
// identifier may be counted as none), none otherwise; an error for an answer that is not JSON.
Result<std::optional<ServerModels>> read_server_models(std::string_view body);

// The vendor service's model list: fetched once at start into the application state, and the
// automatic choice of the service's default model, which holds whenever the state changes for
// as long as this object lives.
class ServerModelList {
 public:
  // How long the service may take to answer in full; a service that stays silent counts as
  // unreachable after that.
  static constexpr Millis kTimeout{10000};

  // The time-out waits on `scheduler`.
  ServerModelList(HttpClient& http, Endpoints endpoints, AppState& state, FlowScheduler& scheduler,
                  EngineLog& log);
  ~ServerModelList();
  ServerModelList(const ServerModelList&) = delete;
  ServerModelList& operator=(const ServerModelList&) = delete;

  // Sends GET "/api/translate/status" once (call it when the engine starts) and takes a usable
  // answer as the server model list. Without a configured service, or without a whole answer
  // within `kTimeout`, the service counts as unreachable. Blocks until then.
  void fetch();
  // Ends a fetch under way at once (the service counts as unreachable), and any later one.
  void stop();
  // With the provider `server`, the service available with a default model, and a model that
  // is empty or not one of the service's: selects the service's default model.
  void autoSelect();

 private:
  HttpClient& http_;
  Endpoints endpoints_;
  AppState& state_;
  FlowScheduler& scheduler_;
  EngineLog& log_;
  AppState::ObserverId observer_;
  std::mutex mutex_;
  bool stopped_ = false;
  // Ends the fetch under way: signalled by its time-out or by `stop`.
  std::shared_ptr<CancelToken> current_;
};

}  // namespace tarnwick::engine
