// The shell and its views' host, both in this process on a private X server (the host on the far
// end of a real socket, as in its own process): the stored pages, the bridge, the navigation
// rules, the window events, the close handling, and the host's start and end.

#include "x_session.h"  // first: the X headers' macros would break the test framework's names

#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

#include "core/executor.h"
#include "core/log.h"
#include "host/app_config.h"
#include "host/bridge.h"
#include "host/capabilities.h"
#include "host/flow_windows.h"
#include "host/settings_window.h"
#include "platform/linux/gtk/gtk_shell.h"
#include "platform/linux/gtk/line_channel.h"
#include "platform/linux/gtk/webkit_view_host.h"
#include "platform/linux/gtk/window_icon.h"

namespace tarnwick::linux_desktop {
namespace {

using namespace std::chrono_literals;
using x11::XSession;

// Runs the main loop until the condition holds or the time is up.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    if (!gtk_main_iteration_do(FALSE))
      std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Runs a call on another thread, as the command workers do, while the main loop goes on.
template <typename F>
auto from_worker(F work) {
  auto result = std::async(std::launch::async, work);
  EXPECT_TRUE(pump_until([&] { return result.wait_for(0s) == std::future_status::ready; }));
  return result.get();
}

bool visible(GtkWindow* window) {
  return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window));
}

GtkWindow* toplevel(const std::string& title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (gtk_window_get_title(window) != nullptr && title == gtk_window_get_title(window))
      found = window;
  }
  g_list_free(windows);
  return found;
}

WebKitWebView* web_view(GtkWindow* window) {
  return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
}

// What an async function body run in a page resolved with, as a string, once done.
struct PageOutcome {
  bool done = false;
  std::string value;
};

// Starts an async function body in the page; `outcome` must live until it is done.
void start_in_page(WebKitWebView* view, const std::string& body, PageOutcome& outcome) {
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* finished = static_cast<PageOutcome*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          gchar* text = jsc_value_to_string(value);
          finished->value = text;
          g_free(text);
          g_object_unref(value);
        } else {
          finished->value = std::string("error: ") + error->message;
          g_error_free(error);
        }
        finished->done = true;
      },
      &outcome);
}

// Runs an async function body in the page and answers what it resolved with, as a string.
std::string run_in_page(WebKitWebView* view, const std::string& body) {
  PageOutcome outcome;
  start_in_page(view, body, outcome);
  EXPECT_TRUE(pump_until([&] { return outcome.done; }));
  return outcome.value;
}

// Sends one message through the page's own channel and answers the native side's answer.
std::string post_from_page(WebKitWebView* view, const std::string& message) {
  return run_in_page(view, R"(
    return await new Promise((resolve) => {
      const previous = window.__tarnwickReceive;
      window.__tarnwickReceive = (text) => {
        const answer = JSON.parse(text);
        if (answer.id !== 'probe') return previous(text);
        window.__tarnwickReceive = previous;
        resolve(text);
      };
      window.webkit.messageHandlers.tarnwick.postMessage()" +
                               message + R"();
    });)");
}

// Whether the page's bridge takes messages: a load can finish before the page's module has run.
bool bridge_ready(WebKitWebView* view) {
  return pump_until(
      [&] { return run_in_page(view, "return typeof window.__tarnwickReceive;") == "function"; });
}

// The views' process, stood in for by its WebKitViewHost in this process on the far end of a
// socket, so that a test reaches the windows and pages directly.
class InProcessViews {
 public:
  ~InProcessViews() { end(); }

  // As the program starts its views' process: from any thread, the host made on the main loop.
  Result<int> start() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
      return fail("socketpair failed");
    ++starts_;
    MainThread::post([this, fd = ends[1]] {
      channel_ = LineChannel::open(
          fd,
          [this](const Json& message) {
            received_.push_back(message);
            host_->handle(message);
          },
          [this] { end(); }, log_);
      host_ = std::make_unique<WebKitViewHost>(WebKitViewHost::Options{
          .assets = host::stored_assets(),
          .window_icon_png = window_icon_png(),
          .send = [this](const Json& message) { channel_->send(message); },
          // As a user's copy has them.
          .developer_tools = false,
      });
    });
    return ends[0];
  }

  // The process ends: its windows go with it, and the program sees its socket close.
  void end() {
    if (channel_ != nullptr)
      channel_->close();
    host_.reset();
    channel_.reset();
  }

  // A message as the views' process would send it.
  void send(const Json& message) { channel_->send(message); }

  bool running() const { return host_ != nullptr; }
  int starts() const { return starts_; }
  // What the program sent, main thread only.
  const std::vector<Json>& received() const { return received_; }

 private:
  std::atomic<int> starts_ = 0;
  MemoryLog log_;
  std::shared_ptr<LineChannel> channel_;
  std::unique_ptr<WebKitViewHost> host_;
  std::vector<Json> received_;
};

// The shell with its application built: the declared settings window is there, its page held.
class GtkShellStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string display_name;
    TARNWICK_REQUIRE_X_SESSION(display_name);
    setenv("DISPLAY", display_name.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    Result<std::unique_ptr<GtkShell>> created = GtkShell::create({
        .dispatcher = dispatcher,
        .log = log,
        .start_views = [this] { return views.start(); },
        .window_icon_png = window_icon_png(),
        .views_end_grace = kViewsEndGrace,
    });
    ASSERT_TRUE(created.ok()) << created.error();
    shell = std::move(created).value();
    host::register_view_services(dispatcher, *shell, nullptr);
    shell->set_close_handler(
        [this](const std::string& label) { return host::allow_close(*shell, label); });
    ASSERT_TRUE(
        shell->build_application(host::build_application_context(), [] { return Result<void>(); })
            .ok());
    ASSERT_TRUE(pump_until([&] { return (settings = toplevel("Tarnwick")) != nullptr; }));
  }

  // As the program does once its shortcuts are registered: from a worker, without waiting.
  void load_declared_page() {
    from_worker([&] { shell->load_declared_page(); });
  }

  // Whether the window's page has finished loading the address as often as asked (a page that
  // is shown again loads once more).
  bool loaded(const std::string& label, const std::string& address, std::ptrdiff_t times = 1) {
    return pump_until([&] {
      const std::vector<std::string> lines = log.lines();
      return std::count(lines.begin(), lines.end(), "[Shell] " + label + ": loaded " + address) >=
             times;
    });
  }

  // What the shell logged, for a failure's message.
  std::string log_text() {
    std::string text;
    for (const std::string& line : log.lines())
      text += line + "\n";
    return text;
  }

  bool logged(const std::string& wanted) {
    const std::vector<std::string> lines = log.lines();
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  }

  // Short, so that a test sees the views' host end.
  static constexpr std::chrono::milliseconds kViewsEndGrace{1500};

  MemoryLog log;
  WorkerPool workers{2};
  host::Dispatcher dispatcher{workers, host::default_capability()};
  // Outlives the shell, which ends it by closing its socket.
  InProcessViews views;
  std::unique_ptr<GtkShell> shell;
  GtkWindow* settings = nullptr;
};

// ... and its page loaded, as after a start.
class GtkShellTest : public GtkShellStartTest {
 protected:
  void SetUp() override {
    GtkShellStartTest::SetUp();
    if (HasFatalFailure() || IsSkipped())
      return;
    load_declared_page();
    ASSERT_TRUE(loaded("settings", "tarnwick://localhost/index.html"));
    ASSERT_TRUE(bridge_ready(web_view(settings)));
  }
};

TEST_F(GtkShellStartTest, TheDeclaredWindowMapsAtOnceAndLoadsItsPageOnlyWhenAsked) {
  EXPECT_TRUE(pump_until([&] { return visible(settings); }));
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(web_view(settings), nullptr) << log_text();
  EXPECT_FALSE(logged("[Shell] settings: loaded tarnwick://localhost/index.html"));

  load_declared_page();
  ASSERT_TRUE(loaded("settings", "tarnwick://localhost/index.html")) << log_text();
  ASSERT_TRUE(bridge_ready(web_view(settings)));
  EXPECT_TRUE(visible(settings));
  // Asked again (a later start's registrations): the page is the one there is.
  WebKitWebView* page = web_view(settings);
  load_declared_page();
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(web_view(settings), page);
}

TEST_F(GtkShellStartTest, ADeclaredWindowHiddenBeforeItsPageLoadsGetsItOnItsNextShow) {
  ASSERT_TRUE(from_worker([&] { return shell->hide_window("settings"); }).ok());
  load_declared_page();
  pump_until([] { return false; }, 300ms);
  EXPECT_FALSE(visible(settings));
  EXPECT_EQ(web_view(settings), nullptr);

  ASSERT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  ASSERT_TRUE(loaded("settings", "tarnwick://localhost/index.html")) << log_text();
  // (The same window, or the one a new views' host made.)
  EXPECT_TRUE(pump_until([&] { return visible(settings = toplevel("Tarnwick")); }));
  ASSERT_TRUE(bridge_ready(web_view(settings)));
}

TEST_F(GtkShellTest, ThePageComesFromTheProgramsOriginUnderItsPolicyAndReachesTheBridge) {
  EXPECT_EQ(run_in_page(web_view(settings), "return location.href;"),
            "tarnwick://localhost/index.html");
  EXPECT_EQ(post_from_page(web_view(settings), R"('{"id":"probe","cmd":"app.version"}')"),
            R"({"id":"probe","ok":true,"value":"1.0.23"})");
  // script-src 'self' without 'unsafe-eval': the policy came with the page.
  EXPECT_EQ(run_in_page(web_view(settings),
                        "try { eval('1'); return 'allowed'; } catch (e) { return 'blocked'; }"),
            "blocked");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(settings)));
}

// The policy allows the views no connection at all, their own origin included: they talk to the
// program through the message handler. Neither a request to a server on the loopback (as the
// development service was) nor an image from any https address (a beacon) leaves the view.
TEST_F(GtkShellTest, AViewsRequestIsBlockedByThePolicyAndNeverReachesAServer) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(server, 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  for (const std::string& target : {origin + "/", std::string("tarnwick://localhost/index.html")}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(run_in_page(web_view(settings), R"(
      const violated = new Promise((resolve) => document.addEventListener(
          'securitypolicyviolation', (e) => resolve(e.effectiveDirective), {once: true}));
      const fetched = await fetch(')" + target + R"(').then(() => 'fetched', () => 'failed');
      return fetched + ' ' + await violated;)"),
              "failed connect-src");
  }
  EXPECT_EQ(run_in_page(web_view(settings), R"(
      const violated = new Promise((resolve) => document.addEventListener(
          'securitypolicyviolation', (e) => resolve(e.effectiveDirective), {once: true}));
      const image = new Image();
      image.src = 'https://127.0.0.1:)" + std::to_string(ntohs(address.sin_port)) +
                                                R"(/beacon.png';
      return await violated;)"),
            "img-src");
  pump_until([] { return false; }, 200ms);
  EXPECT_LT(accept(server, nullptr, nullptr), 0) << "a view's request reached the server";
  close(server);
}

// A page's text cut inside a character (a lone surrogate, which its bridge writes as an escape)
// reaches the program with U+FFFD in its place; the views' host stays.
TEST_F(GtkShellTest, APagesTextWithALoneSurrogateReachesTheProgram) {
  EXPECT_EQ(
      post_from_page(web_view(settings),
                     R"(JSON.stringify({id: 'probe', cmd: 'app.version', args: {x: 'a\ud800'}}))"),
      R"({"id":"probe","ok":true,"value":"1.0.23"})");
  EXPECT_TRUE(views.running());
}

// Each window's page calls only what its view uses: the popup's page cannot reach the settings
// window's commands.
TEST_F(GtkShellTest, APopupsPageIsRefusedWhatOnlyTheSettingsWindowMayCall) {
  ASSERT_TRUE(from_worker([&] { return shell->prepare_window(host::popup_window_spec()); }).ok());
  ASSERT_TRUE(loaded("popup", "tarnwick://localhost/index.html#/popup"));
  WebKitWebView* popup = web_view(toplevel("Translation"));
  ASSERT_TRUE(bridge_ready(popup));
  EXPECT_EQ(
      post_from_page(popup, R"('{"id":"probe","cmd":"app.version"}')"),
      R"({"error":"command app.version is not allowed to the popup window","id":"probe","ok":false})");
  EXPECT_EQ(post_from_page(web_view(settings), R"('{"id":"probe","cmd":"app.version"}')"),
            R"({"id":"probe","ok":true,"value":"1.0.23"})");
}

// A user's copy offers neither the web engine's developer tools nor its context menu (reload,
// back, inspect).
TEST_F(GtkShellTest, NoDeveloperToolsAndNoContextMenuInAUsersCopy) {
  WebKitWebView* view = web_view(settings);
  EXPECT_FALSE(webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)));
  WebKitContextMenu* menu = webkit_context_menu_new();
  GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
  gboolean handled = FALSE;
  g_signal_emit_by_name(view, "context-menu", menu, click, nullptr, &handled);
  EXPECT_TRUE(handled) << "the engine would show its own menu";
  gdk_event_free(click);
  g_object_unref(menu);
}

TEST_F(GtkShellTest, AViewNeverLeavesTheProgramsOriginNorOpensAWindow) {
  run_in_page(web_view(settings), "location.href = 'https://example.com/'; return 0;");
  EXPECT_TRUE(pump_until(
      [&] { return logged("[Shell] settings: navigation to https://example.com refused"); }));
  const auto count_windows = [] {
    GList* windows = gtk_window_list_toplevels();
    const guint count = g_list_length(windows);
    g_list_free(windows);
    return count;
  };
  const guint before = count_windows();
  run_in_page(web_view(settings), "window.open('tarnwick://localhost/index.html'); return 0;");
  pump_until([] { return false; }, 300ms);
  EXPECT_EQ(run_in_page(web_view(settings), "return location.href;"),
            "tarnwick://localhost/index.html");
  EXPECT_EQ(count_windows(), before);
}

TEST_F(GtkShellTest, WindowsMadeFromOtherThreadsAnnounceThemselvesAndCloseByTheirRule) {
  run_in_page(web_view(settings), R"(
    window.__heard = [];
    const previous = window.__tarnwickReceive;
    window.__tarnwickReceive = (text) => { window.__heard.push(text); previous(text); };
    return 0;)");

  ASSERT_TRUE(from_worker([&] { return host::show_popup(*shell); }).ok());
  EXPECT_TRUE(from_worker([&] { return shell->window_exists("popup"); }));
  ASSERT_TRUE(loaded("popup", "tarnwick://localhost/index.html#/popup"));
  ASSERT_TRUE(pump_until([&] { return visible(toplevel("Translation")); }));
  EXPECT_EQ(run_in_page(web_view(settings),
                        "return window.__heard.filter((t) => JSON.parse(t).event).join('|');"),
            R"({"event":"window-created","payload":{"label":"popup"}})");

  // A second window of the same label is refused with the shell's text.
  Result<void> again = from_worker([&] { return shell->create_window(host::popup_window_spec()); });
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a window with label `popup` already exists");

  // The popup's frame close destroys it; the settings window's only hides it.
  gtk_window_close(toplevel("Translation"));
  EXPECT_TRUE(pump_until([&] { return !shell->window_exists("popup"); }));
  gtk_window_close(settings);
  pump_until([] { return false; }, 200ms);
  EXPECT_TRUE(shell->window_exists("settings"));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(settings)));
  EXPECT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  EXPECT_TRUE(pump_until([&] { return visible(settings); }));
  Result<void> missing = from_worker([&] { return shell->hide_window("loading"); });
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "window not found: loading");
}

TEST_F(GtkShellTest, AHiddenWindowHasNoPageUntilItIsPreparedOrShownAgain) {
  const auto has_view = [](GtkWindow* window) { return web_view(window) != nullptr; };

  // Hidden: the view and its page are gone; the window stays, and so does its place.
  ASSERT_TRUE(from_worker([&] { return shell->hide_window("settings"); }).ok());
  EXPECT_TRUE(pump_until([&] { return !visible(settings); }));
  EXPECT_TRUE(pump_until([&] { return !has_view(settings); }));
  EXPECT_TRUE(shell->window_exists("settings"));
  // Events go only to the pages there are.
  EXPECT_TRUE(from_worker([&] { return shell->emit("probe", nullptr); }).ok());

  // Prepared: made hidden, with its page loaded, ready to show at once.
  ASSERT_TRUE(from_worker([&] { return shell->prepare_window(host::popup_window_spec()); }).ok());
  ASSERT_TRUE(loaded("popup", "tarnwick://localhost/index.html#/popup"));
  GtkWindow* popup = toplevel("Translation");
  ASSERT_NE(popup, nullptr);
  pump_until([] { return false; }, 300ms);
  // Prepared, the popup keeps the views' host although nothing is shown.
  EXPECT_TRUE(views.running());
  EXPECT_FALSE(visible(popup));
  EXPECT_TRUE(has_view(popup));
  WebKitWebView* prepared = web_view(popup);
  // Preparing again leaves the loaded page as it is.
  ASSERT_TRUE(from_worker([&] { return shell->prepare_window(host::popup_window_spec()); }).ok());
  EXPECT_EQ(web_view(popup), prepared);
  // A flow hides the popup and prepares it at once: the prepared page stays.
  ASSERT_TRUE(from_worker([&] {
                if (Result<void> hidden = shell->hide_window("popup"); !hidden)
                  return hidden;
                return shell->prepare_window(host::popup_window_spec());
              }).ok());
  pump_until([] { return false; }, 200ms);
  EXPECT_EQ(web_view(popup), prepared);
  // Released when the flow did not need it; a shown window is never released.
  ASSERT_TRUE(from_worker([&] { return shell->release_window("popup"); }).ok());
  EXPECT_TRUE(pump_until([&] { return !has_view(popup); }));

  // Shown again: a new page, and the window maps once the page says it has drawn its state.
  ASSERT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  EXPECT_TRUE(pump_until([&] { return has_view(settings); }));
  EXPECT_TRUE(pump_until([&] { return visible(settings); }));
  // (A slow page is shown before it has drawn, so its load may still be under way.)
  ASSERT_TRUE(loaded("settings", "tarnwick://localhost/index.html", 2)) << log_text();
  ASSERT_TRUE(bridge_ready(web_view(settings)));
  EXPECT_EQ(run_in_page(web_view(settings), "return location.href;"),
            "tarnwick://localhost/index.html");
  ASSERT_TRUE(from_worker([&] { return shell->release_window("settings"); }).ok());
  EXPECT_TRUE(has_view(settings));
  EXPECT_EQ(post_from_page(web_view(settings), R"('{"id":"probe","cmd":"app.version"}')"),
            R"({"id":"probe","ok":true,"value":"1.0.23"})");
}

TEST_F(GtkShellTest, AnEventForOneWindowReachesThatWindowsPageOnly) {
  ASSERT_TRUE(from_worker([&] { return shell->prepare_window(host::popup_window_spec()); }).ok());
  ASSERT_TRUE(loaded("popup", "tarnwick://localhost/index.html#/popup"));
  WebKitWebView* popup = web_view(toplevel("Translation"));
  ASSERT_TRUE(bridge_ready(popup));
  const auto listen = [](WebKitWebView* view) {
    run_in_page(view, R"(
      window.__heard = [];
      const previous = window.__tarnwickReceive;
      window.__tarnwickReceive = (text) => {
        window.__heard.push(JSON.parse(text).event);
        previous(text);
      };
      return 0;)");
  };
  const auto heard = [](WebKitWebView* view) {
    return run_in_page(view, "return window.__heard.join('|');");
  };
  listen(web_view(settings));
  listen(popup);

  ASSERT_TRUE(from_worker([&] { return shell->emit_to("popup", "for-popup", nullptr); }).ok());
  ASSERT_TRUE(from_worker([&] { return shell->emit("for-all", nullptr); }).ok());
  // Queued in order: once the settings page heard the second event, it would have heard the first.
  EXPECT_TRUE(pump_until([&] { return heard(popup) == "for-popup|for-all"; })) << heard(popup);
  EXPECT_TRUE(pump_until([&] { return heard(web_view(settings)) == "for-all"; }));
  EXPECT_EQ(heard(web_view(settings)), "for-all");
  // A window without a page, or no window at all, simply hears nothing.
  EXPECT_TRUE(from_worker([&] { return shell->emit_to("loading", "for-loading", nullptr); }).ok());
}

TEST_F(GtkShellTest, TheFlowsWindowsPagesRunWhileTheSettingsPageIsBusy) {
  // The settings page paints its live log through every flow; a flow's page in its web process
  // would wait for it.
  ASSERT_TRUE(from_worker([&] { return shell->prepare_window(host::popup_window_spec()); }).ok());
  ASSERT_TRUE(loaded("popup", "tarnwick://localhost/index.html#/popup"));
  WebKitWebView* popup = web_view(toplevel("Translation"));
  ASSERT_TRUE(bridge_ready(popup));

  PageOutcome settings_busy;
  start_in_page(web_view(settings), R"(
    const end = Date.now() + 3000;
    while (Date.now() < end) {}
    return 'settings';)",
                settings_busy);
  EXPECT_EQ(run_in_page(popup, "return 'popup';"), "popup");
  EXPECT_FALSE(settings_busy.done) << "the popup's page waited for the settings page";
  // (The settings page's script is done before it goes.)
  EXPECT_TRUE(pump_until([&] { return settings_busy.done; }));
  EXPECT_EQ(settings_busy.value, "settings");
}

TEST_F(GtkShellTest, TheLoadingWindowIsPlacedWithoutFrameAndMovedInPhysicalPixels) {
  ASSERT_TRUE(from_worker([&] { return host::show_loading(*shell, 100.7, 40.2); }).ok());
  ASSERT_TRUE(loaded("loading", "tarnwick://localhost/index.html#/loading")) << log_text();
  GtkWindow* loading = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (GTK_WINDOW(item->data) != settings)
      loading = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  ASSERT_NE(loading, nullptr);
  EXPECT_FALSE(gtk_window_get_decorated(loading));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(loading));
  int x = 0;
  int y = 0;
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_position(loading, &x, &y);
    return x == 100 && y == 40;
  }));
  ASSERT_TRUE(from_worker([&] { return shell->move_window("loading", 300, 200); }).ok());
  EXPECT_TRUE(pump_until([&] {
    gtk_window_get_position(loading, &x, &y);
    return x == 300 && y == 200;
  }));
}

// The views' host lives while a window is shown or prepared and ends a moment after the last one
// is hidden; the next show starts another, where the window comes back where it was left.
TEST_F(GtkShellTest, TheViewsHostEndsOnceNothingIsShownAndItsWindowsComeBackWhereTheyWere) {
  EXPECT_EQ(views.starts(), 1);
  const auto placed_at = [](GtkWindow* window, int x, int y) -> testing::AssertionResult {
    int now_x = 0;
    int now_y = 0;
    if (pump_until([&] {
          gtk_window_get_position(window, &now_x, &now_y);
          return now_x == x && now_y == y;
        })) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "at " << now_x << "," << now_y;
  };
  // (High on the screen: the window manager keeps a new window whole on the screen.)
  ASSERT_TRUE(from_worker([&] { return shell->move_window("settings", 120, 10); }).ok());
  ASSERT_TRUE(placed_at(settings, 120, 10));

  // Hidden and shown again within the grace: the same host, the same window.
  ASSERT_TRUE(from_worker([&] { return shell->hide_window("settings"); }).ok());
  ASSERT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  pump_until([] { return false; }, kViewsEndGrace * 2);
  EXPECT_TRUE(views.running());
  EXPECT_EQ(toplevel("Tarnwick"), settings);
  EXPECT_TRUE(pump_until([&] { return visible(settings); }));

  // Hidden for good: the host ends, the window is still the program's.
  ASSERT_TRUE(from_worker([&] { return shell->hide_window("settings"); }).ok());
  EXPECT_TRUE(pump_until([&] { return !views.running(); }));
  EXPECT_EQ(toplevel("Tarnwick"), nullptr);
  EXPECT_TRUE(shell->window_exists("settings"));
  EXPECT_FALSE(logged("[Shell] the views' process ended; its windows come back on their next show"))
      << "the program's own end of the host was taken for a crash";

  ASSERT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  EXPECT_EQ(views.starts(), 2);
  ASSERT_TRUE(pump_until([&] {
    settings = toplevel("Tarnwick");
    return visible(settings);
  }));
  EXPECT_TRUE(placed_at(settings, 120, 10));
  ASSERT_TRUE(bridge_ready(web_view(settings)));
  EXPECT_EQ(post_from_page(web_view(settings), R"('{"id":"probe","cmd":"app.version"}')"),
            R"({"id":"probe","ok":true,"value":"1.0.23"})");
}

// A views' host that ends by itself (a crash) is logged once; the program keeps its windows and
// the next show starts a new host.
TEST_F(GtkShellTest, AViewsHostThatEndsByItselfIsLoggedOnceAndStartedAgainOnTheNextShow) {
  const std::string ended =
      "[Shell] the views' process ended; its windows come back on their next show";
  views.end();
  EXPECT_TRUE(pump_until([&] { return logged(ended); })) << log_text();
  EXPECT_TRUE(shell->window_exists("settings"));
  // Meanwhile, what would go to the views goes nowhere, and fails nothing.
  EXPECT_TRUE(from_worker([&] { return shell->emit("probe", nullptr); }).ok());
  EXPECT_TRUE(from_worker([&] { return shell->focus_window("settings"); }).ok());
  EXPECT_EQ(views.starts(), 1);

  ASSERT_TRUE(from_worker([&] { return shell->show_window("settings"); }).ok());
  EXPECT_EQ(views.starts(), 2);
  ASSERT_TRUE(pump_until([&] {
    settings = toplevel("Tarnwick");
    return visible(settings);
  }));
  ASSERT_TRUE(loaded("settings", "tarnwick://localhost/index.html", 2)) << log_text();
  ASSERT_TRUE(bridge_ready(web_view(settings)));
  EXPECT_EQ(post_from_page(web_view(settings), R"('{"id":"probe","cmd":"app.version"}')"),
            R"({"id":"probe","ok":true,"value":"1.0.23"})");
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), ended), 1);
}

// Only a page of the program's origin reaches the commands: the address the views' host reports
// with each message is checked here, in the program.
TEST_F(GtkShellTest, AMessageFromAPageOfAnotherOriginIsRefusedByTheProgram) {
  struct Case {
    std::string address;
    bool reaches_commands;
  };
  const Case cases[] = {
      {"tarnwick://localhost/index.html#/popup", true},
      {"https://example.com/index.html", false},
      {"tarnwick://example.com/index.html", false},
      {"", false},
  };
  std::uint64_t view = 1000;
  for (const Case& sent : cases) {
    SCOPED_TRACE(sent.address);
    ++view;
    views.send({{"ev", "message"},
                {"label", "settings"},
                {"view", view},
                {"address", sent.address},
                {"text", R"({"id":"probe","cmd":"app.version"})"}});
    std::string script;
    ASSERT_TRUE(pump_until([&] {
      for (const Json& message : views.received()) {
        if (message.value("op", "") == "answer" && message.value("view", 0u) == view)
          script = message.value("script", "");
      }
      return !script.empty();
    }));
    EXPECT_EQ(script.find(R"(\"ok\":true)") != std::string::npos, sent.reaches_commands) << script;
    EXPECT_EQ(script.find("refused: the page is not of the program's origin") != std::string::npos,
              !sent.reaches_commands)
        << script;
  }
}

}  // namespace
}  // namespace tarnwick::linux_desktop
