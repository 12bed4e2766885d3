#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "host/shell.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// A window shell that keeps its windows as records and writes every operation to the recorder
// (failed ones with their "error"). Operations run on the calling thread.
class FakeShell final : public host::Shell {
 public:
  struct Window {
    host::WindowSpec spec;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    bool always_on_top = false;
    // Whether the window's page is loaded: a hidden window gives its page up, as GtkShell's do,
    // and showing or preparing the window loads it again.
    bool loaded = true;
    std::optional<std::pair<std::int32_t, std::int32_t>> physical_position;
  };

  explicit FakeShell(Recorder& recorder);

  Result<void> register_service(host::PlatformService service,
                                const host::ServiceOptions& options) override;
  void set_close_handler(host::CloseHandler handler) override;
  void set_command_handler(host::CommandHandler handler) override;
  Result<void> build_application(const host::ApplicationContext& context,
                                 host::SetupHook hook) override;
  int run_event_loop() override;
  // Recorded as "set_exit_handler".
  void set_exit_handler(host::ExitHandler handler) override;
  // Runs the exit handler (once), then records "exit".
  void exit(int code) override;

  bool window_exists(std::string_view label) override;
  Result<void> create_window(const host::WindowSpec& spec) override;
  Result<void> show_window(std::string_view label) override;
  Result<void> hide_window(std::string_view label) override;
  // Recorded as {"shell": "prepare_window", "label", "created": whether it was absent}.
  Result<void> prepare_window(const host::WindowSpec& spec) override;
  Result<void> release_window(std::string_view label) override;
  Result<void> focus_window(std::string_view label) override;
  Result<void> unminimize_window(std::string_view label) override;
  Result<void> move_window(std::string_view label, std::int32_t x, std::int32_t y) override;
  Result<void> set_always_on_top(std::string_view label, bool on_top) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  // Recorded as emit with the window's "label".
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override;
  std::optional<host::Image> load_image(const std::string& path) override;
  std::optional<host::Image> default_window_icon() override;
  Result<void> create_tray(host::TraySpec spec) override;
  Result<void> set_tray_entry_visible(std::string_view id, bool visible) override;
  Result<void> open_with_default_handler(std::string_view address) override;

  // What a test scripts or inspects.
  Failures& failures() { return failures_; }
  std::optional<Window> window(std::string_view label) const;
  void set_minimized(std::string_view label, bool minimized);
  // The user closes a window from its frame; the close handler decides.
  void request_close(const std::string& label);
  void destroy_window(const std::string& label);
  void set_image_file(const std::string& path, host::Image image);
  void set_default_icon(std::optional<host::Image> icon);
  // The user picks a tray menu item; false when there is no tray or the entry is hidden.
  bool choose_menu_item(const std::string& id);
  bool has_tray() const;
  std::optional<host::TraySpec> tray() const;
  // A view calls a command through the installed handler.
  void call(const host::Caller& caller, std::string_view command, const Json& args,
            host::CommandReply reply);
  std::optional<int> exit_code() const;
  // What happens while the event loop runs (the user picks "Quit", ...); the loop then answers
  // the exit code the process ended with (0 when nothing ended it).
  void set_event_loop(std::function<void()> body);
  // The context the application was last built with.
  std::optional<host::ApplicationContext> application_context() const;

 private:
  // Records the operation and answers the scripted failure, if any.
  Result<void> operation(std::string_view name, std::string_view label, Json details = {});
  // The same, then applies `change` to the window (which must exist).
  Result<void> window_operation(std::string_view name, std::string_view label, Json details,
                                const std::function<void(Window&)>& change);

  Recorder& recorder_;
  Failures failures_;
  mutable std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
  std::map<std::string, host::Image> image_files_;
  std::optional<host::Image> default_icon_ = host::Image{32, 32, std::vector<std::uint8_t>(4096)};
  std::optional<host::TraySpec> tray_;
  host::CloseHandler close_handler_;
  host::ExitHandler exit_handler_;
  host::CommandHandler command_handler_;
  std::optional<int> exit_code_;
  std::optional<host::ApplicationContext> application_context_;
  std::function<void()> event_loop_;
};

}  // namespace tarnwick::fake
