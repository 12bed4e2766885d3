// The program on Linux/X11: the host and the translation engine on GTK, WebKitGTK and X11.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/settings_session.h"
#include "engine/view_commands.h"
#include "host/app_config.h"
#include "host/assets.h"
#include "host/bridge.h"
#include "host/capabilities.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/file_store.h"
#include "host/host_commands.h"
#include "host/opener.h"
#include "host/single_instance.h"
#include "host/startup.h"
#include "keyboard/app_tracker.h"
#include "keyboard/input_commands.h"
#include "keyboard/tracked_target.h"
#include "platform/curl/curl_http_client.h"
#include "platform/linux/freedesktop_sound.h"
#include "platform/linux/gtk/gtk_clipboard.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/libnotify_notifications.h"
#include "platform/linux/gtk/local_socket_instance.h"
#include "platform/linux/gtk/posix_process.h"
#include "platform/linux/gtk/secret_service.h"
#include "platform/linux/gtk/window_icon.h"
#include "platform/linux/gtk/xdg_autostart.h"
#include "platform/linux/gtk/xdg_paths.h"
#include "platform/linux/x11_console.h"
#include "platform/linux/x11_desktop.h"
#include "platform/linux/x11_foreground.h"
#include "platform/linux/x11_shortcuts.h"

namespace {

using namespace tarnwick;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "tarnwick: %s\n", message.c_str());
  std::exit(1);
}

template <typename T>
T must(Result<T> result) {
  if (!result)
    fatal(result.error());
  return std::move(result).value();
}

// Command bodies run here; a flow waits on several of them at a time (a copy, the loading
// window, a sound), so a handful of threads.
constexpr std::size_t kCommandThreads = 4;

int run(const std::vector<std::string>& args) {
  StdoutLog log;
  RealClock clock;
  const linux_desktop::Environment environment = linux_desktop::process_environment();
  const std::string identifier(host::kIdentifier);
  const std::string product_name(host::kProductName);
  // Before anything is built: a later start hands over to the user's running copy and ends, and
  // a start with "--quit" asks that copy to end.
  linux_desktop::LocalSocketInstance instance({
      .folder = linux_desktop::instance_folder(environment, identifier),
      .name = linux_desktop::instance_name(environment, identifier),
      .log = log,
      .clock = clock,
  });
  if (const std::optional<int> ended =
          host::quit_running_copy_if_asked(args, instance, clock, log)) {
    return *ended;
  }
  if (const std::optional<int> ended = host::claim_single_instance(instance, log))
    return *ended;

  WorkerPool commands(kCommandThreads);
  host::Dispatcher dispatcher(commands, host::default_capability());
  std::unique_ptr<linux_desktop::GtkShell> shell = must(linux_desktop::GtkShell::create({
      .dispatcher = dispatcher,
      .log = log,
      .assets = host::stored_assets(),
      .window_icon_png = linux_desktop::window_icon_png(),
  }));

  // The host: windows, sounds, the opener.
  linux_desktop::PosixProcessRunner processes;
  host::DetachedThreadStarter threads;
  const char* path = std::getenv("PATH");
  host::HostContext host{*shell,  processes,
                         threads, clock,
                         log,     x11::freedesktop_sound_player(path != nullptr ? path : "")};
  host::register_host_commands(dispatcher, host);
  host::register_opener_commands(dispatcher, *shell);

  // The clipboard: the engine's, and the selection xterm's paste key reads.
  linux_desktop::GtkClipboard clipboard(shell->main_thread());

  // Input automation on X11.
  std::unique_ptr<x11::X11Desktop> desktop = must(x11::X11Desktop::open());
  std::unique_ptr<x11::X11Console> console = must(x11::X11Console::open());
  keyboard::TrackedTarget target;
  const keyboard::InputContext input{
      .desktop = *desktop,
      .processes = processes,
      .threads = threads,
      .clock = clock,
      .log = log,
      .target = target,
      .console = *console,
      .detect_foreground = x11::desktop_foreground_detector(*desktop),
      .terminals = keyboard::x11_terminal_rules(),
      .selection_from_clipboard = [&clipboard] { return clipboard.copy_to_primary(); },
  };
  keyboard::register_input_commands(dispatcher, input);

  // The translation engine and what it works through.
  linux_desktop::LibnotifyNotifications notifications(product_name);
  // The engine's log, where the user sees a shortcut lost to a keyboard change, exists only once
  // the engine does, and the engine needs the shortcuts first. Nothing is registered before.
  engine::EngineLog* shortcut_log = nullptr;
  std::unique_ptr<x11::X11GlobalShortcuts> shortcuts = must(x11::X11GlobalShortcuts::open(
      nullptr, [&shortcut_log](const std::string&, const std::string& reason) {
        if (shortcut_log != nullptr)
          shortcut_log->error("[Shortcut] Lost after a keyboard change: " + reason);
      }));
  host::FileStoreService stores(must(linux_desktop::store_folder(environment, identifier)));
  linux_desktop::SecretServiceProtection secrets(identifier, product_name);
  curl::CurlHttpClient http;
  engine::ThreadFlowScheduler flows(clock);
  WorkerPool shortcut_calls(1);
  engine::Engine engine({
      .commands = dispatcher,
      .shell = *shell,
      .clipboard = clipboard,
      .notifications = notifications,
      .shortcuts = *shortcuts,
      .stores = stores,
      .secrets = secrets,
      .http = http,
      .clock = clock,
      .out = log,
      .flows = flows,
      .shortcut_calls = shortcut_calls,
  });
  shortcut_log = &engine.log;

  linux_desktop::XdgAutostart autostart(
      must(linux_desktop::config_home(environment)) / "autostart", identifier, product_name,
      must(linux_desktop::own_executable()), [&shell]() -> std::optional<std::vector<std::string>> {
        std::optional<host::ServiceOptions> options =
            shell->service_options(host::PlatformService::Autostart);
        if (!options)
          return std::nullopt;
        return options->launcher_args;
      });
  engine::SettingsSession session({
      .state = engine.state,
      .persistence = engine.persistence,
      .client = engine.client,
      .autostart = autostart,
      .shell = *shell,
      .scheduler = flows,
      .clock = clock,
      .log = engine.log,
      .out = log,
      .website = engine.services.endpoints.website,
  });
  engine::register_settings_commands(dispatcher, session);

  engine::ViewServices views{engine.state, engine.client, clipboard, engine.log};
  engine::register_view_commands(dispatcher, views);
  host::register_view_services(dispatcher, *shell, [&engine](std::string_view event, const Json&) {
    engine::on_view_event(engine.state, engine.log, event);
  });
  engine::publish_app_state(engine.state, *shell, engine.log);
  // "Quit" and a session ending the program end the process at once: what waits to be saved is
  // saved first.
  shell->set_exit_handler([&session] { session.auto_save.flush(); });

  const Result<int> ended = host::start_host(host, dispatcher, instance, [&] {
    keyboard::AppTracker(input).start();
    // The engine's start waits for the settings file: off the main thread, which must keep the
    // windows going. The server's model list is fetched beside the session.
    threads.start_detached([&] {
      engine.start();
      session.start();
    });
  });
  if (!ended)
    fatal(ended.error());
  return ended.value();
}

}  // namespace

int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv, argv + argc));
}
