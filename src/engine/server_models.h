#pragma once

#include "engine/app_state.h"
#include "engine/catalogue.h"
#include "engine/http.h"
#include "engine/log.h"

namespace tarnwick::engine {

// The vendor service's model list: fetched once at start into the application state, and the
// automatic choice of the service's default model, which holds whenever the state changes for
// as long as this object lives.
class ServerModelList {
 public:
  ServerModelList(HttpClient& http, Endpoints endpoints, AppState& state, EngineLog& log);
  ~ServerModelList();
  ServerModelList(const ServerModelList&) = delete;
  ServerModelList& operator=(const ServerModelList&) = delete;

  // Sends GET "/api/translate/status" once (call it when the engine starts) and takes a usable
  // answer as the server model list. Without a configured service the service counts as
  // unreachable.
  void fetch();
  // With the provider `server`, the service available with a default model, and a model that
  // is empty or not one of the service's: selects the service's default model.
  void autoSelect();

 private:
  HttpClient& http_;
  Endpoints endpoints_;
  AppState& state_;
  EngineLog& log_;
  AppState::ObserverId observer_;
};

}  // namespace tarnwick::engine
