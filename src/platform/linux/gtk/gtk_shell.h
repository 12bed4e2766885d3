#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/log.h"
#include "host/assets.h"
#include "host/dispatcher.h"
#include "host/shell.h"
#include "platform/linux/gtk/main_thread.h"

// The toolkit's types, declared here so that includers need not see the toolkit's headers.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _GdkPixbuf GdkPixbuf;

namespace tarnwick::linux_desktop {

// The desktop shell on GTK 3 and WebKitGTK 4.1 (X11).
//
// - Windows: one GtkWindow per label holding one WebKitWebView while it is shown (or prepared);
//   the page is served from the stored assets under the scheme "tarnwick" (origin
//   tarnwick://localhost), every answer with the content security policy. Creating a window sends
//   the event "window-created" {label} to every view; a window created visible maps at once.
// - Hidden windows cost no web process: hiding destroys the window's view, and the next show
//   (or prepare_window) loads the page again, which restores what it keeps in the engine. A
//   hidden window asked to show maps only once its page says it is ready (the "tarnwickReady"
//   message, after it has restored and drawn its state), or after 500 ms without that; the view
//   paints the page's own background colour before the page's first frame. Views alive at the same
//   time share one web process.
// - The bridge: a script message handler "tarnwick" in every view; each message goes to
//   handle_view_message with the view's current address, and the answer is run in that view
//   with receive_script. Only pages of the program's origin reach the commands.
// - Navigation: a view never leaves the program's origin and never opens a window; a link to
//   "_blank" with an http, https, mailto or tel address goes to the open-address service instead
//   (which checks its scope).
// - Threads: construct the shell, and run the event loop, on the main thread. Every operation
//   called from another thread is handed to the main thread and waited for.
// - The tray: an Ayatana AppIndicator (StatusNotifierItem) with a GTK menu. Its image is written
//   to a file of the user's runtime folder, because an indicator takes only names and files; when
//   no file can be written there, the icon theme's name for the program (or a generic program
//   icon) stands in and the start goes on.
class GtkShell final : public host::Shell {
 public:
  struct Options {
    // Where the views' messages go (the same dispatcher start_host forwards commands to).
    host::Dispatcher& dispatcher;
    LineLog& log;
    std::span<const host::PackedAsset> assets;
    // The application icon as PNG bytes; every window shows it and the tray falls back to it.
    std::string_view window_icon_png;
  };

  // Initialises GTK; fails when there is no display to open.
  static Result<std::unique_ptr<GtkShell>> create(Options options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  Result<void> register_service(host::PlatformService service,
                                const host::ServiceOptions& options) override;
  void set_close_handler(host::CloseHandler handler) override;
  // The views reach the dispatcher given at creation through the bridge; the handler start_host
  // passes forwards to that same dispatcher, so it is not needed twice.
  void set_command_handler(host::CommandHandler handler) override;
  Result<void> build_application(const host::ApplicationContext& context,
                                 host::SetupHook hook) override;
  int run_event_loop() override;
  // Also run when SIGTERM, SIGHUP or SIGINT ends the program (a session ending it).
  void set_exit_handler(host::ExitHandler handler) override;
  [[noreturn]] void exit(int code) override;

  bool window_exists(std::string_view label) override;
  Result<void> create_window(const host::WindowSpec& spec) override;
  Result<void> show_window(std::string_view label) override;
  // Hiding releases the window's view: its page ends, and with the last view the web process.
  Result<void> hide_window(std::string_view label) override;
  Result<void> prepare_window(const host::WindowSpec& spec) override;
  Result<void> release_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> unminimize_window(std::string_view label) override;
  Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;

  Result<void> emit(std::string_view event, const Json& payload) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override;

  std::optional<host::Image> load_image(const std::string& path) override;
  std::optional<host::Image> default_window_icon() override;
  Result<void> create_tray(host::TraySpec spec) override;

  Result<void> open_with_default_handler(std::string_view address) override;

  // The options a service was registered with; none before it is registered.
  std::optional<host::ServiceOptions> service_options(host::PlatformService service) const;

  const MainThread& main_thread() const { return main_; }

  // The window declared at start maps at once, but its page (a web context, an EGL display, the
  // network and web processes: most of a start) loads only when this is called, once what the
  // start must do first is done. Queued on the main loop; the caller does not wait. A window
  // hidden meanwhile loads its page on its next show, as any hidden window.
  void load_declared_page();

  struct View;
  struct Tray;

 private:
  explicit GtkShell(Options options);

  // Each runs on the main thread.
  // The views' web context, made when the first view needs it.
  WebKitWebContext* context();
  // The settings every view shares.
  WebKitSettings* settings();
  void drop_unused_context();
  enum class Page { Load, Held };
  Result<void> create_window_here(const host::WindowSpec& spec, Page page = Page::Load);
  // A view of the window's page, loaded; and its release.
  void attach_view(View& view);
  void release_view(View& view);
  // Releases the view once the main loop is idle, unless the window is shown or prepared first.
  void release_later(View& view);
  void cancel_release(View& view);
  void disconnect_view(View& view);
  // Maps a window asked to show once its page is ready (or has had its time to be).
  void wait_until_ready(View& view);
  void on_view_ready(View& view);
  void map_now(View& view);
  void present(View& view);
  View* find(std::string_view label);
  Result<View*> existing(std::string_view label);
  // Runs the event's script in the views of every window, or only in the labelled one's.
  void deliver(std::optional<std::string> label, std::string script);
  void emit_here(const std::optional<std::string>& label, const std::string& script);
  // The tray icon's file or theme name: a start never fails for want of a writable folder.
  std::string tray_icon(const host::Image& image);
  // Queues the work on the main loop without waiting for it; dropped if the shell is gone by the
  // time the loop comes to it.
  void post_later(std::function<void()> work);
  void answer_view(std::uint64_t view_id, const std::string& message);
  void on_view_message(View& view, const std::string& message);
  bool on_close_request(View& view);
  void forget(View& view);
  bool decide_policy(View& view, WebKitPolicyDecision* decision, int type);
  void serve(WebKitURISchemeRequest* request);

  MainThread main_;
  Options options_;
  std::string content_security_policy_;
  host::CloseHandler close_handler_;
  host::ExitHandler exit_handler_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  GdkPixbuf* window_icon_ = nullptr;
  std::string product_name_;
  std::string identifier_;
  std::string declared_label_;
  std::unique_ptr<Tray> tray_;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
  std::uint64_t next_view_id_ = 1;
  // Expires with the shell, for the work queued by post_later.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  mutable std::mutex services_mutex_;
  std::map<host::PlatformService, host::ServiceOptions> services_;
};

}  // namespace tarnwick::linux_desktop
