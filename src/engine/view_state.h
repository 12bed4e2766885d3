#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "host/dispatcher.h"

namespace tarnwick::engine {

// What each view keeps of its own between two pages. A hidden window gives up its page (and the
// web process behind it), so whatever a view shows that is not in the application state lives
// here, and a page created again starts from it:
//   "popup"     {"result": {original, translated, sourceLang, targetLang} | null,
//                "target": language code,
//                "cache": [["<original>_<code>", translated text], ...] least recently used first,
//                         at most kPopupCacheEntries}
//   "settings"  {"tab": "general" | "shortcuts" | "feedback" | "tutorial",
//                "recorder": {"target": null | "translate" | "popup" | "terminal",
//                             "keys": [key name, ...]},
//                "consoleShown": true | false}
// Every change counts up the view's revision. A view writes its whole state back together with
// the revision it started from, so a write made from an outdated state (the controller delivered
// a result meanwhile) is refused instead of undoing the newer change.
// The popup's re-translations kept for the run: enough for every language of a few texts, while a
// long run no longer grows the state it sends with every change.
constexpr std::size_t kPopupCacheEntries = 32;

class ViewStates {
 public:
  // Told after each change, outside the lock: the view, its new revision and state.
  using Listener =
      std::function<void(std::string_view view, std::uint64_t revision, const Json& state)>;

  explicit ViewStates(Listener listener = nullptr);

  // {"revision": n, "state": {...}}; fails for a view that keeps nothing here.
  Result<Json> get(std::string_view view) const;
  // Replaces the view's state when `revision` is still the current one. Fails, changing nothing,
  // for an unknown view, a state of the wrong shape, or an outdated revision.
  Result<void> set(std::string_view view, const Json& state, std::uint64_t revision);
  // A flow's result for the popup, as the popup takes a "translation-result": it becomes the
  // shown result, its language the chosen target, and it goes into the cache as the entry used
  // most recently.
  void deliver_result(const Json& payload);

 private:
  struct Entry {
    std::uint64_t revision = 0;
    Json state;
  };
  void changed(std::string_view view, std::unique_lock<std::mutex>& lock, Entry& entry);

  Listener listener_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> views_;
};

// The key of a popup cache entry: the original text, "_" and the target language.
std::string popup_cache_key(std::string_view original, std::string_view target);

// Adds the commands through which a view reads and writes its own state; each is allowed only to
// the window of that view:
//   get_view_state {view}                     {"revision", "state"}
//   set_view_state {view, state, revision}    null
void register_view_state_commands(host::Dispatcher& dispatcher, ViewStates& views);

}  // namespace tarnwick::engine
