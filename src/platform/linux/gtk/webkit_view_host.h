#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/log.h"
#include "host/assets.h"
#include "host/shell.h"
#include "host/view_rules.h"
#include "host/window_registry.h"

// The toolkit's types, declared here so that includers need not see the toolkit's headers.
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace tarnwick::linux_desktop {

// The program's windows and their web views, in the views' process (GTK 3 and WebKitGTK 4.1).
// It does what the program's GtkShell asks (see views_protocol.h) and tells it what the views and
// the user do; the program keeps which windows exist and decides everything about them.
//
// - Windows: one GtkWindow per label holding one WebKitWebView while it is shown (or prepared);
//   the page is served from the stored assets under the scheme "tarnwick" (origin
//   tarnwick://localhost), every answer with the content security policy.
// - Hidden windows cost no page: hiding destroys the window's view a moment later, and the next
//   show (or prepare) loads the page again, which restores what it keeps in the engine. A hidden
//   window asked to show maps only once its page says it is ready (the "tarnwickReady" message,
//   after it has restored and drawn its state), or after 500 ms without that; the view paints the
//   page's own background colour before the page's first frame. Views alive at the same time
//   share one web process, but for the settings window's, which has its own: its live log paints
//   through every flow, and must not hold back the popup's frames.
// - The bridge: a script message handler "tarnwick" in every view; each message goes to the
//   program with the view's current address, and the program's answer is run in that page.
// - Navigation: a view never leaves the program's origin and never opens a window; a request for
//   one goes to the program, which may hand a clicked link to the open-address service.
// - Developer tools and the engine's context menu only where `developer_tools` says.
// Everything runs on the main thread.
class WebKitViewHost {
 public:
  using Send = std::function<void(const Json& message)>;
  struct Options {
    std::span<const host::PackedAsset> assets;
    // The application icon as PNG bytes; every window shows it.
    std::string_view window_icon_png;
    // Where the host's messages to the program go.
    Send send;
    // The web engine's developer tools and default context menu.
    bool developer_tools = host::kViewDeveloperTools;
  };

  explicit WebKitViewHost(Options options);
  ~WebKitViewHost();
  WebKitViewHost(const WebKitViewHost&) = delete;
  WebKitViewHost& operator=(const WebKitViewHost&) = delete;

  // One message of the program.
  void handle(const Json& message);

  struct View;

 private:
  // The views' web context, made when the first view needs it.
  WebKitWebContext* context();
  // The settings every view shares.
  WebKitSettings* settings();
  void drop_unused_context();
  void create(const host::WindowSpec& spec, bool load);
  void show(View& view);
  void hide(View& view);
  void prepare(View& view);
  void release(View& view);
  void focus(View& view);
  void move(View& view, int x, int y);
  // A view of the window's page, loaded; and its release.
  void attach_view(View& view);
  void release_view(View& view);
  // Releases the view a moment later, unless the window is shown or prepared first.
  void release_later(View& view);
  void cancel_release(View& view);
  void disconnect_view(View& view);
  // Maps a window asked to show once its page is ready (or has had its time to be).
  void wait_until_ready(View& view);
  void on_view_ready(View& view);
  void map_now(View& view);
  void present(View& view);
  void emit(const std::optional<std::string>& label, const std::string& script);
  void answer(std::uint64_t view_id, const std::string& script);
  void log(const std::string& line);
  void forget(View& view);
  bool decide_policy(View& view, WebKitPolicyDecision* decision, int type);
  void serve(WebKitURISchemeRequest* request);

  Options options_;
  // Writes the host's own lines (the navigation rules') to the program's log.
  CallbackLog log_;
  std::string content_security_policy_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  RealClock clock_;
  host::WindowRegistry<View> views_;
  std::uint64_t next_view_id_ = 1;
};

}  // namespace tarnwick::linux_desktop
