#include "engine/shortcut_binding.h"

#include "core/text.h"

namespace tarnwick::engine {

bool passes_registration_check(std::string_view accelerator) {
  if (accelerator.empty() || text::utf16_length(accelerator) < 3)
    return false;
  if (accelerator.find('+') == std::string_view::npos)
    return false;
  for (std::string_view refused : {"´", "`", "~", "§", "±"}) {
    if (accelerator.find(refused) != std::string_view::npos)
      return false;
  }
  return true;
}

ShortcutBindings::ShortcutBindings(AppState& state, host::GlobalShortcuts& service,
                                   FlowStarter start_flow, Executor& serial, EngineLog& log)
    : state_(state),
      service_(service),
      start_flow_(std::move(start_flow)),
      serial_(serial),
      log_(log),
      bindings_{
          {{&Settings::shortcut, Flow::translate, Flow::enhance, {}, {}},
           {&Settings::popupShortcut, Flow::translatePopup, Flow::enhancePopup, {}, {}},
           {&Settings::terminalShortcut, Flow::translateTerminal, Flow::enhanceTerminal, {}, {}}}} {
}

ShortcutBindings::~ShortcutBindings() {
  if (observer_)
    state_.unsubscribe(*observer_);
}

void ShortcutBindings::start() {
  follow();
  observer_ = state_.subscribe([this](AppState::Change change) {
    if (change.settings)
      follow();
  });
}

void ShortcutBindings::follow() {
  std::lock_guard lock(mutex_);
  // Read under the lock, so changes are queued in the order they happened.
  const Settings settings = state_.settings();
  for (std::size_t index = 0; index < bindings_.size(); ++index) {
    Binding& binding = bindings_[index];
    Input input{settings.*binding.field, settings.appEnabled};
    if (binding.passed == input)
      continue;
    binding.passed = input;
    serial_.post([this, index, input] { apply(index, input); });
  }
}

void ShortcutBindings::apply(std::size_t index, const Input& input) {
  if (!input.enabled) {
    disable(index);
    return;
  }
  const std::string& accelerator = input.accelerator;
  // A refused accelerator leaves the previous registration working.
  if (!passes_registration_check(accelerator))
    return;
  Binding& binding = bindings_[index];
  if (binding.remembered == accelerator && registry_.contains(accelerator))
    return;

  if (binding.remembered && *binding.remembered != accelerator) {
    const auto previous = registry_.find(*binding.remembered);
    if (previous != registry_.end() && previous->second == index) {
      // Replacing: whether the release worked makes no difference to the new registration.
      (void)service_.unregister(*binding.remembered);
      registry_.erase(previous);
    }
  }
  if (registry_.contains(accelerator)) {
    // Another binding holds it; its presses keep starting that binding's flow.
    binding.remembered = accelerator;
    return;
  }
  // A registration left over from an earlier start in this process would refuse the new one.
  Result<bool> registered = service_.is_registered(accelerator);
  if (registered && registered.value())
    (void)service_.unregister(accelerator);

  log_.log("🔑 [Shortcut] Registering: " + accelerator + " on Windows");
  Result<void> done = service_.register_shortcut(
      accelerator, [this, index, accelerator](host::ShortcutState state) {
        on_event(index, accelerator, state);
      });
  if (!done) {
    log_.error("❌ [Shortcut] FAILED: " + accelerator + " " + done.error());
    binding.remembered.reset();
    return;
  }
  binding.remembered = accelerator;
  registry_[accelerator] = index;
  log_.log("✅ [Shortcut] Registered OK: " + accelerator);
}

void ShortcutBindings::disable(std::size_t index) {
  const std::optional<std::string>& remembered = bindings_[index].remembered;
  if (!remembered)
    return;
  const auto entry = registry_.find(*remembered);
  if (entry == registry_.end() || entry->second != index)
    return;
  log_.log("🔴 [Shortcut] Disabling: " + *remembered);
  if (Result<void> done = service_.unregister(*remembered); !done) {
    log_.error("❌ [Shortcut] Disable failed: " + done.error());
    return;
  }
  registry_.erase(entry);
  log_.log("✅ [Shortcut] Disabled OK: " + *remembered);
}

void ShortcutBindings::on_event(std::size_t index, const std::string& accelerator,
                                host::ShortcutState state) {
  if (state != host::ShortcutState::Pressed)
    return;
  log_.log("⚡ [Shortcut] Triggered: " + accelerator);
  const Binding& binding = bindings_[index];
  start_flow_(state_.settings().enhanceEnabled ? binding.enhanced_flow : binding.flow);
}

}  // namespace tarnwick::engine
