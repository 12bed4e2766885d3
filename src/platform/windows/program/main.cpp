// The program on Windows: the host and the translation engine on Win32, WebView2 (when
// installed), WinHTTP and DPAPI.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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
#include "platform/windows/app_data_folder.h"
#include "platform/windows/dpapi_protection.h"
#include "platform/windows/registry_autostart.h"
#include "platform/windows/runtime_notice.h"
#include "platform/windows/view_host.h"
#include "platform/windows/webview2_loader.h"
#include "platform/windows/webview2_view_host.h"
#include "platform/windows/win32_clipboard.h"
#include "platform/windows/win32_console.h"
#include "platform/windows/win32_desktop.h"
#include "platform/windows/win32_hotkeys.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_shell.h"
#include "platform/windows/win32_single_instance.h"
#include "platform/windows/winhttp_client.h"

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

// How the windows get their pages: WebView2 when its loader (beside the program) loads and finds
// a runtime; else no window has a page, and the start tells the user why.
struct Views {
  std::optional<windows::WebView2Loader> loader;
  std::unique_ptr<windows::ViewHost> host;
  // Why there are no web views: the loader's own message; none when it is the runtime that is
  // missing (told by tell_runtime_missing) or when the views are there.
  std::optional<std::string> loader_broken;
  bool runtime_missing = false;
};

Views choose_views(const std::string& identifier, host::Dispatcher& dispatcher, LineLog& log) {
  Views views;
  const std::filesystem::path folder =
      std::filesystem::path(must(windows::own_executable())).parent_path();
  Result<windows::WebView2Loader> loaded = windows::WebView2Loader::load(folder);
  if (!loaded) {
    views.loader_broken = loaded.error();
  } else if (Result<std::string> runtime = loaded.value().runtime_version(); !runtime) {
    views.runtime_missing = true;
  } else {
    log.write("[Shell] WebView2 runtime " + runtime.value());
    views.loader.emplace(std::move(loaded).value());
    views.host = std::make_unique<windows::WebView2ViewHost>(windows::WebView2ViewHost::Options{
        .create_environment = views.loader->create_environment(),
        .user_data_folder = must(windows::local_app_data_folder(identifier)),
        .dispatcher = dispatcher,
        .assets = host::stored_assets(),
        .content_security_policy = host::content_security_policy(),
        .log = log,
    });
    return views;
  }
  views.host = views.loader_broken
                   ? std::make_unique<windows::NoRuntimeViewHost>(*views.loader_broken)
                   : std::make_unique<windows::NoRuntimeViewHost>();
  return views;
}

// The program's icon from its resources, at the size windows show.
HICON program_icon() {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                       LR_SHARED));
}

int run(const std::vector<std::string>& args) {
  StdoutLog log;
  RealClock clock;
  const std::string identifier(host::kIdentifier);
  const std::string product_name(host::kProductName);
  // Before anything is built: a later start hands over to the user's running copy and ends. Its
  // requests reach the message loop through a message window of their own.
  windows::MainThread instance_requests;
  windows::Win32SingleInstance instance({
      .identifier = identifier,
      .log = log,
      .clock = clock,
      .to_main_loop = [&instance_requests](
                          std::function<void()> work) { instance_requests.post(std::move(work)); },
  });
  // "--quit" (the installer's, before it replaces or removes the files) ends the running copy.
  if (const std::optional<int> ended = host::quit_running_copy_if_asked(args, instance, clock, log))
    return *ended;
  if (const std::optional<int> ended = host::claim_single_instance(instance, log))
    return *ended;

  WorkerPool commands(kCommandThreads);
  host::Dispatcher dispatcher(commands, host::default_capability());
  Views views = choose_views(identifier, dispatcher, log);
  windows::Win32Shell shell({.views = *views.host, .log = log, .window_icon = program_icon()});

  // The host: windows, sounds (PowerShell), the opener.
  windows::Win32ProcessRunner processes;
  host::DetachedThreadStarter threads;
  host::HostContext host{shell, processes, threads, clock, log};
  host::register_host_commands(dispatcher, host);
  host::register_opener_commands(dispatcher, shell);

  windows::Win32Clipboard clipboard(clock);

  // Input automation on Win32.
  windows::Win32Desktop desktop;
  windows::Win32Console console;
  keyboard::TrackedTarget target;
  const keyboard::InputContext input{
      .desktop = desktop,
      .processes = processes,
      .threads = threads,
      .clock = clock,
      .log = log,
      .target = target,
      .console = console,
  };
  keyboard::register_input_commands(dispatcher, input);

  // The translation engine and what it works through.
  windows::BalloonNotifications notifications(shell);
  windows::Win32GlobalShortcuts shortcuts;
  host::FileStoreService stores(must(windows::app_data_folder(identifier)));
  windows::DpapiProtection secrets;
  windows::WinHttpClient http;
  engine::ThreadFlowScheduler flows(clock);
  WorkerPool shortcut_calls(1);
  engine::Engine engine({
      .commands = dispatcher,
      .shell = shell,
      .clipboard = clipboard,
      .notifications = notifications,
      .shortcuts = shortcuts,
      .stores = stores,
      .secrets = secrets,
      .http = http,
      .clock = clock,
      .out = log,
      .flows = flows,
      .shortcut_calls = shortcut_calls,
  });

  windows::RegistryAutostart autostart(
      product_name, must(windows::own_executable()),
      [&shell]() -> std::optional<std::vector<std::string>> {
        std::optional<host::ServiceOptions> options =
            shell.service_options(host::PlatformService::Autostart);
        if (!options)
          return std::nullopt;
        return options->launcher_args;
      });
  engine::SettingsSession session({
      .state = engine.state,
      .persistence = engine.persistence,
      .client = engine.client,
      .autostart = autostart,
      .shell = shell,
      .scheduler = flows,
      .clock = clock,
      .log = engine.log,
      .out = log,
      .website = engine.services.endpoints.website,
  });
  engine::register_settings_commands(dispatcher, session);

  engine::ViewServices view_services{engine.state, engine.client, clipboard, engine.log};
  engine::register_view_commands(dispatcher, view_services);
  host::register_view_services(dispatcher, shell, [&engine](std::string_view event, const Json&) {
    engine::on_view_event(engine.state, engine.log, event);
  });
  engine::publish_app_state(engine.state, shell, engine.log);
  // "Quit", the session's end and a console's close end the process at once: what waits to be
  // saved is saved first.
  shell.set_exit_handler([&session] { session.auto_save.flush(); });

  const Result<int> ended = host::start_host(host, dispatcher, instance, [&] {
    if (views.runtime_missing)
      windows::tell_runtime_missing(shell, log, product_name);
    if (views.loader_broken)
      windows::tell_loader_broken(log, product_name, *views.loader_broken);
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

// Of the command line only "--quit" counts: a start at login ("--minimized") starts like any
// other.
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv, argv + argc));
}
