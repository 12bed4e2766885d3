#include "engine/start_at_login.h"

#include <string>

namespace tarnwick::engine {

namespace {

const char* flag(bool value) {
  return value ? "true" : "false";
}

}  // namespace

StartAtLogin::StartAtLogin(AppState& state, host::Autostart& autostart, FlowScheduler& scheduler,
                           Clock& clock, EngineLog& log)
    : state_(state), autostart_(autostart), log_(log), query_(scheduler, clock) {}

void StartAtLogin::start() {
  query_.schedule(kQueryDelay, [this] { query(); });
}

void StartAtLogin::query() {
  const Result<bool> enabled = autostart_.is_enabled();
  if (!enabled) {
    log_.error("[Settings] Failed to check autostart status: " + enabled.error());
    return;
  }
  // Noted before it is logged: whoever reads the line finds the state (and its save) changed.
  state_.setFlag(&Settings::autoStart, enabled.value());
  log_.log(std::string("[Settings] OS Autostart status: ") + flag(enabled.value()));
}

Result<void> StartAtLogin::change(bool enabled) {
  log_.log(std::string("[Settings] Auto Start: ") + flag(enabled));
  const Result<void> changed = enabled ? autostart_.enable() : autostart_.disable();
  if (!changed) {
    log_.error("[Settings] Failed to change autostart: " + changed.error());
    return changed;
  }
  log_.log(enabled ? "[Settings] Autostart enabled in OS" : "[Settings] Autostart disabled in OS");
  state_.setFlag(&Settings::autoStart, enabled);
  return {};
}

}  // namespace tarnwick::engine
