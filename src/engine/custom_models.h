#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "engine/app_state.h"
#include "engine/debounce.h"
#include "engine/engine_log.h"
#include "engine/flow_scheduler.h"
#include "engine/http.h"
#include "engine/state_subscription.h"

namespace tarnwick::engine {

// The models of a "GET <address>/models" answer: OpenAI's {"data": [{"id": ...}]} or a bare list;
// each named by its id; an id longer than kMaxModelIdBytes is no model. None when the answer
// holds no usable model.
std::optional<std::vector<Model>> read_model_list(std::string_view body);

// The model list of the user's own server, kept in the application state (`State::custom`) while
// the provider is `custom`. It is fetched at once when the user commits an address (what they
// are still typing is never asked), a moment after the key last changed (typing it does not send
// a request per keystroke) or the provider became `custom`, at start, and on request. A server
// without a usable list leaves it "unlisted", and the views then take the model as free text.
class CustomModelList {
 public:
  static constexpr Millis kDelay{800};
  // A server that does not start answering in this time, or whose answer then stalls as long,
  // has no list for us.
  static constexpr Millis kTimeout{10000};

  CustomModelList(HttpClient& http, AppState& state, FlowScheduler& scheduler, Clock& clock,
                  EngineLog& log);
  // Ends a fetch under way and waits for it.
  ~CustomModelList();
  CustomModelList(const CustomModelList&) = delete;
  CustomModelList& operator=(const CustomModelList&) = delete;

  // Fetches at once when the provider is `custom`, and follows every change from now on.
  void start();
  // Fetches again at once (on the scheduler), whatever changed.
  void refresh();
  // Ends a fetch under way at once, and any later one.
  void stop();

 private:
  // What a list depends on.
  struct Subject {
    bool custom = false;  // the provider is `custom`
    std::string address;
    std::string key;
    std::string agreed_origin;
    bool operator==(const Subject&) const = default;
  };
  static Subject subject_of(const Settings& settings);

  void changed();
  void fetch(const Subject& subject);
  // Sets the list only while `subject` is still the latest.
  void set_for(const Subject& subject, CustomModels models);

  HttpClient& http_;
  AppState& state_;
  EngineLog& log_;
  std::mutex mutex_;
  std::optional<Subject> seen_;
  bool stopped_ = false;
  std::shared_ptr<CancelToken> current_;
  // Addresses whose missing list has been logged: once each is enough.
  std::set<std::string> told_;
  // Destroyed in the reverse order: no change is followed any more, then a fetch under way ends.
  Debounce pending_;
  StateSubscription changes_;
};

}  // namespace tarnwick::engine
