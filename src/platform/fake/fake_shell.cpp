#include "platform/fake/fake_shell.h"

#include <algorithm>
#include <utility>

namespace tarnwick::fake {

namespace {

const char* service_name(host::PlatformService service) {
  switch (service) {
    case host::PlatformService::GlobalShortcut:
      return "global_shortcut";
    case host::PlatformService::Clipboard:
      return "clipboard";
    case host::PlatformService::Notification:
      return "notification";
    case host::PlatformService::Store:
      return "store";
    case host::PlatformService::Opener:
      return "opener";
    case host::PlatformService::Autostart:
      return "autostart";
  }
  return "unknown";
}

Json spec_json(const host::WindowSpec& spec) {
  Json json{{"label", spec.label},
            {"page", spec.page},
            {"width", spec.width},
            {"height", spec.height},
            {"decorated", spec.decorated},
            {"resizable", spec.resizable},
            {"alwaysOnTop", spec.always_on_top},
            {"skipTaskbar", spec.skip_taskbar},
            {"visible", spec.visible},
            {"focused", spec.focused}};
  json["title"] = spec.title ? Json(*spec.title) : Json(nullptr);
  json["position"] =
      spec.position ? Json{{"x", spec.position->x}, {"y", spec.position->y}} : Json("centred");
  return json;
}

}  // namespace

FakeShell::FakeShell(Recorder& recorder) : recorder_(recorder) {}

Result<void> FakeShell::operation(std::string_view name, std::string_view label, Json details) {
  Json effect{{"shell", name}};
  if (!label.empty())
    effect["label"] = label;
  if (details.is_object())
    effect.update(details);
  const auto failure = failures_.find(name, label);
  if (failure)
    effect["error"] = *failure;
  recorder_.record(std::move(effect));
  if (failure)
    return fail(*failure);
  return {};
}

Result<void> FakeShell::register_service(host::PlatformService service,
                                         const host::ServiceOptions& options) {
  Json details{{"service", service_name(service)}};
  if (!options.launcher_args.empty())
    details["launcherArgs"] = options.launcher_args;
  return operation("register_service", {}, std::move(details));
}

void FakeShell::set_close_handler(host::CloseHandler handler) {
  recorder_.record({{"shell", "set_close_handler"}});
  std::lock_guard lock(mutex_);
  close_handler_ = std::move(handler);
}

void FakeShell::set_command_handler(host::CommandHandler handler) {
  recorder_.record({{"shell", "set_command_handler"}});
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

Result<void> FakeShell::build_application(const host::ApplicationContext& context,
                                          host::SetupHook hook) {
  if (auto started = operation("build_application", {}); !started)
    return started;
  {
    std::lock_guard lock(mutex_);
    application_context_ = context;
  }
  if (auto created = create_window(context.declared_window); !created)
    return created;
  Result<void> setup = hook();
  if (!setup) {
    std::lock_guard lock(mutex_);
    windows_.clear();
  }
  return setup;
}

int FakeShell::run_event_loop() {
  recorder_.record({{"shell", "run_event_loop"}});
  std::function<void()> body;
  {
    std::lock_guard lock(mutex_);
    body = event_loop_;
  }
  if (body)
    body();
  std::lock_guard lock(mutex_);
  return exit_code_.value_or(0);
}

void FakeShell::set_event_loop(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  event_loop_ = std::move(body);
}

void FakeShell::set_exit_handler(host::ExitHandler handler) {
  recorder_.record({{"shell", "set_exit_handler"}});
  std::lock_guard lock(mutex_);
  exit_handler_ = std::move(handler);
}

void FakeShell::exit(int code) {
  host::ExitHandler before;
  {
    std::lock_guard lock(mutex_);
    before = std::exchange(exit_handler_, nullptr);
  }
  if (before)
    before();
  recorder_.record({{"shell", "exit"}, {"code", code}});
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  windows_.clear();
}

bool FakeShell::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Result<void> FakeShell::create_window(const host::WindowSpec& spec) {
  {
    std::lock_guard lock(mutex_);
    if (windows_.contains(spec.label)) {
      const std::string text = "a window with label `" + spec.label + "` already exists";
      recorder_.record({{"shell", "create_window"}, {"label", spec.label}, {"error", text}});
      return fail(text);
    }
  }
  if (auto created = operation("create_window", spec.label, {{"spec", spec_json(spec)}});
      !created) {
    return created;
  }
  std::lock_guard lock(mutex_);
  Window window;
  window.spec = spec;
  window.visible = spec.visible;
  window.focused = spec.visible && spec.focused;
  window.always_on_top = spec.always_on_top;
  windows_.insert_or_assign(spec.label, window);
  return {};
}

Result<void> FakeShell::window_operation(std::string_view name, std::string_view label,
                                         Json details, const std::function<void(Window&)>& change) {
  if (auto done = operation(name, label, std::move(details)); !done)
    return done;
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end())
    return fail("window not found");
  change(found->second);
  return {};
}

Result<void> FakeShell::show_window(std::string_view label) {
  return window_operation("show_window", label, {}, [](Window& w) {
    w.visible = true;
    w.loaded = true;
  });
}

Result<void> FakeShell::hide_window(std::string_view label) {
  return window_operation("hide_window", label, {}, [](Window& w) {
    w.visible = false;
    w.focused = false;
    w.loaded = false;
  });
}

Result<void> FakeShell::prepare_window(const host::WindowSpec& spec) {
  const bool absent = !window_exists(spec.label);
  if (auto done = operation("prepare_window", spec.label, {{"created", absent}}); !done)
    return done;
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(spec.label);
  if (found == windows_.end()) {
    Window window;
    window.spec = spec;
    window.spec.visible = false;
    window.always_on_top = spec.always_on_top;
    windows_.emplace(spec.label, window);
  } else {
    found->second.loaded = true;
  }
  return {};
}

Result<void> FakeShell::release_window(std::string_view label) {
  if (auto done = operation("release_window", label); !done)
    return done;
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found != windows_.end() && !found->second.visible)
    found->second.loaded = false;
  return {};
}

Result<void> FakeShell::focus_window(std::string_view label) {
  return window_operation("focus_window", label, {}, [](Window& w) { w.focused = true; });
}

Result<void> FakeShell::unminimize_window(std::string_view label) {
  return window_operation("unminimize_window", label, {}, [](Window& w) { w.minimized = false; });
}

Result<void> FakeShell::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return window_operation("move_window", label, {{"x", x}, {"y", y}}, [&](Window& w) {
    w.physical_position = std::pair{x, y};
  });
}

Result<void> FakeShell::set_always_on_top(std::string_view label, bool on_top) {
  return window_operation("set_always_on_top", label, {{"onTop", on_top}},
                          [&](Window& w) { w.always_on_top = on_top; });
}

Result<void> FakeShell::emit(std::string_view event, const Json& payload) {
  return operation("emit", {}, {{"event", event}, {"payload", payload}});
}

Result<void> FakeShell::emit_to(std::string_view label, std::string_view event,
                                const Json& payload) {
  return operation("emit", label, {{"event", event}, {"payload", payload}});
}

std::optional<host::Image> FakeShell::load_image(const std::string& path) {
  std::lock_guard lock(mutex_);
  const auto found = image_files_.find(path);
  if (found == image_files_.end())
    return std::nullopt;
  return found->second;
}

std::optional<host::Image> FakeShell::default_window_icon() {
  std::lock_guard lock(mutex_);
  return default_icon_;
}

Result<void> FakeShell::create_tray(host::TraySpec spec) {
  Json menu = Json::array();
  for (const host::MenuEntry& entry : spec.menu) {
    Json item = entry.separator
                    ? Json{{"separator", true}}
                    : Json{{"id", entry.id}, {"text", entry.text}, {"enabled", entry.enabled}};
    if (!entry.visible)
      item["visible"] = false;
    menu.push_back(std::move(item));
  }
  const Json details{{"menu", menu},
                     {"menuOnLeftClick", spec.menu_on_left_click},
                     {"image", {{"width", spec.image.width}, {"height", spec.image.height}}}};
  if (auto done = operation("create_tray", {}, details); !done)
    return done;
  std::lock_guard lock(mutex_);
  tray_ = std::move(spec);
  return {};
}

Result<void> FakeShell::set_tray_entry_visible(std::string_view id, bool visible) {
  if (auto done = operation("set_tray_entry_visible", {}, {{"id", id}, {"visible", visible}});
      !done)
    return done;
  std::lock_guard lock(mutex_);
  if (!tray_)
    return fail("no tray icon");
  return host::set_entry_visible(tray_->menu, id, visible);
}

Result<void> FakeShell::open_with_default_handler(std::string_view address) {
  return operation("open", {}, {{"address", address}});
}

std::optional<FakeShell::Window> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found == windows_.end())
    return std::nullopt;
  return found->second;
}

void FakeShell::set_minimized(std::string_view label, bool minimized) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(label);
  if (found != windows_.end())
    found->second.minimized = minimized;
}

void FakeShell::request_close(const std::string& label) {
  host::CloseHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = close_handler_;
  }
  recorder_.record({{"shell", "close_requested"}, {"label", label}});
  if (!handler || handler(label))
    destroy_window(label);
}

void FakeShell::destroy_window(const std::string& label) {
  recorder_.record({{"shell", "destroy_window"}, {"label", label}});
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

void FakeShell::set_image_file(const std::string& path, host::Image image) {
  std::lock_guard lock(mutex_);
  image_files_[path] = std::move(image);
}

void FakeShell::set_default_icon(std::optional<host::Image> icon) {
  std::lock_guard lock(mutex_);
  default_icon_ = std::move(icon);
}

bool FakeShell::choose_menu_item(const std::string& id) {
  host::MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!tray_)
      return false;
    const auto entry = std::find_if(tray_->menu.begin(), tray_->menu.end(),
                                    [&](const host::MenuEntry& e) { return e.id == id; });
    if (entry != tray_->menu.end() && !entry->visible)
      return false;
    handler = tray_->on_menu;
  }
  recorder_.record({{"shell", "menu_chosen"}, {"id", id}});
  if (handler)
    handler(id);
  return true;
}

bool FakeShell::has_tray() const {
  std::lock_guard lock(mutex_);
  return tray_.has_value();
}

std::optional<host::TraySpec> FakeShell::tray() const {
  std::lock_guard lock(mutex_);
  return tray_;
}

void FakeShell::call(const host::Caller& caller, std::string_view command, const Json& args,
                     host::CommandReply reply) {
  host::CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  if (!handler) {
    reply(fail("no command handler installed"));
    return;
  }
  handler(caller, command, args, std::move(reply));
}

std::optional<int> FakeShell::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<host::ApplicationContext> FakeShell::application_context() const {
  std::lock_guard lock(mutex_);
  return application_context_;
}

}  // namespace tarnwick::fake
