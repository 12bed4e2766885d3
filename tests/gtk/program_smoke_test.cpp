// The program itself under Xvfb and openbox, with a session bus and a tray host of the test's
// own: it starts with its settings window and tray, a close only hides the window, the tray
// brings it back, and "Quit" ends the process with exit code 0.

#include "x_session.h"  // first: the X headers' macros would break the test framework's names

#include <X11/Xatom.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/json.h"
#include "platform/linux/gtk/secret_service.h"
#include "session_bus.h"
#include "temp_folder.h"
#include "tray_host.h"

namespace tarnwick::linux_desktop {
namespace {

using namespace std::chrono_literals;
using x11::eventually;
using x11::XSession;

// The program's standard output, line by line, read on a thread of its own. It stops reading
// when it goes, so a test that fails while the program still runs ends instead of waiting.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { read_all(); }) {}
  ~OutputReader() {
    stopped_ = true;
    thread_.join();
    close(fd_);
  }
  bool has_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    return text_.find(line + "\n") != std::string::npos;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  void read_all() {
    char buffer[4096];
    while (!stopped_) {
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      if (poll(&ready, 1, 100) <= 0)
        continue;
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0)
        return;
      std::lock_guard lock(mutex_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  int fd_;
  std::atomic<bool> stopped_ = false;
  std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

std::vector<unsigned long> x11_read(Display* display, Window window, const char* property,
                                    Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                         type, &actual, &format, &count, &left, &data) == Success &&
      data != nullptr && format == 32) {
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    items.assign(longs, longs + count);
  }
  if (data != nullptr)
    XFree(data);
  return items;
}

std::string x11_text(Display* display, Window window, const char* property) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 4096, False,
                         XInternAtom(display, "UTF8_STRING", False), &actual, &format, &count,
                         &left, &data) == Success &&
      data != nullptr && format == 8) {
    text.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data != nullptr)
    XFree(data);
  return text;
}

// The program's top-level window with that title, from the window manager's client list.
Window client_window(Display* display, pid_t pid, const std::string& title) {
  const auto list = x11_read(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW);
  for (unsigned long window : list) {
    const auto owner = x11_read(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (owner.empty() || static_cast<pid_t>(owner.front()) != pid)
      continue;
    if (x11_text(display, window, "_NET_WM_NAME") == title)
      return window;
  }
  return 0;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

// What the window manager's close button does: ask the window manager to close the window.
void request_close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = 2;  // a pager or taskbar: the user
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

std::optional<int> exit_code_within(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  const bool ended = eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
  if (!ended || !WIFEXITED(status))
    return std::nullopt;
  return WEXITSTATUS(status);
}

TEST(Program, StartsWithItsWindowAndTrayHidesOnCloseAndEndsOnlyThroughQuit) {
  std::string display_name;
  TARNWICK_REQUIRE_X_SESSION(display_name);
  TempFolder home;
  std::string reason;
  std::unique_ptr<SessionBus> bus = SessionBus::start(home.path().string(), reason);
  if (!bus)
    GTEST_SKIP() << reason;
  TrayHost tray;
  ASSERT_TRUE(tray.ready());
  ASSERT_TRUE(bus->wait_for_name("org.kde.StatusNotifierWatcher", 5000ms));

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t program =
      bus->spawn({TARNWICK_PROGRAM}, "", {"DISPLAY=" + display_name, "NO_AT_BRIDGE=1"}, out[1]);
  close(out[1]);
  ASSERT_GT(program, 0);
  OutputReader output(out[0]);

  // The settings page, from the program's own origin.
  ASSERT_TRUE(eventually(
      [&] { return output.has_line("[Shell] settings: loaded tarnwick://localhost/index.html"); },
      20000ms))
      << output.text();
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  // A window of the client list may go while it is read.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window settings = 0;
  ASSERT_TRUE(
      eventually([&] { return (settings = client_window(display, program, "Tarnwick")); }, 5000ms));
  EXPECT_TRUE(eventually([&] { return viewable(display, settings); }));

  // Paints itself meanwhile; the picture is for the eye.
  std::this_thread::sleep_for(1500ms);
  std::filesystem::create_directories(TARNWICK_SHOTS);
  bus->spawn(
      {TARNWICK_XSHOT, std::string(TARNWICK_SHOTS) + "/settings.png", std::to_string(settings)}, "",
      {"DISPLAY=" + display_name});

  // The tray: "Open", a separator, "Quit".
  const std::optional<TrayHost::Item> item = tray.wait_for_item(10);
  ASSERT_TRUE(item) << "no tray item registered\n" << output.text();
  const std::vector<TrayHost::MenuEntry> menu = tray.menu(*item);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].label, "Open");
  EXPECT_TRUE(menu[1].separator);
  EXPECT_EQ(menu[2].label, "Quit");
  EXPECT_TRUE(menu[0].enabled && menu[2].enabled);

  // The frame's close hides the window; the process stays.
  request_close(display, settings);
  EXPECT_TRUE(eventually([&] { return !viewable(display, settings); }));
  EXPECT_EQ(waitpid(program, nullptr, WNOHANG), 0) << "the close ended the program";

  // "Open" brings the same window back.
  ASSERT_TRUE(tray.click(*item, menu[0].id));
  EXPECT_TRUE(eventually([&] { return viewable(display, settings); }));
  XCloseDisplay(display);

  // "Quit" ends the process at once, with exit code 0.
  tray.click(*item, menu[2].id);
  const std::optional<int> code = exit_code_within(program, 5000ms);
  bus->release(program);
  EXPECT_EQ(code, 0) << output.text();
}

// The CLIPBOARD selection's text as its owner converts it now; empty when none answers.
std::string clipboard_text(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(display, "TARNWICK_E2E_CLIPBOARD", False);
  XConvertSelection(display, XInternAtom(display, "CLIPBOARD", False),
                    XInternAtom(display, "UTF8_STRING", False), property, window, CurrentTime);
  XFlush(display);
  std::string text;
  XEvent event{};
  eventually([&] {
    if (!XCheckTypedWindowEvent(display, window, SelectionNotify, &event))
      return false;
    if (event.xselection.property != 0)
      text = x11_text(display, window, "TARNWICK_E2E_CLIPBOARD");
    return true;
  });
  XDestroyWindow(display, window);
  return text;
}

// The keyring of the test's session bus, open, with its default collection in place.
bool start_keyring(SessionBus& bus) {
  if (bus.spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                "test\n") < 0 ||
      !bus.wait_for_name("org.freedesktop.secrets", 10000ms))
    return false;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (connection == nullptr)
    return false;
  const bool ready = eventually(
      [&] {
        GVariant* reply = g_dbus_connection_call_sync(
            connection, "org.freedesktop.secrets", "/org/freedesktop/secrets",
            "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
        if (reply == nullptr)
          return false;
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        const bool found = std::string_view(path) != "/";
        g_variant_unref(reply);
        return found;
      },
      10000ms);
  g_object_unref(connection);
  return ready;
}

bool port_open(int port) {
  const int socket_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(socket_fd);
  return open;
}

// Ends a process when the test leaves, before its output reader waits for the end of output.
struct Ending {
  explicit Ending(pid_t pid) : pid(pid) {}
  ~Ending() { kill(pid, SIGKILL); }
  pid_t pid;
};

// The user's flows on a real desktop: a selection in another program's window, the shortcut
// pressed through XTEST, the translation from a loopback provider pasted over the selection; then
// the popup shortcut shows the window "Translation". The key lives in the keyring only.
class Flows {
 public:
  Flows(SessionBus& bus, std::string display_name) : bus_(bus), display_(std::move(display_name)) {}

  // Runs a short helper program on the test's display and answers its exit code.
  int run(const std::vector<std::string>& argv) {
    const pid_t pid = bus_.spawn(argv, "", {"DISPLAY=" + display_});
    int status = 0;
    const bool ended =
        pid > 0 && eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000ms);
    if (pid > 0)
      bus_.release(pid);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Brings the window to the front and waits until the window manager says it is.
  bool activate(Display* display, Window window) {
    if (run({"xdotool", "windowactivate", "--sync", std::to_string(window)}) != 0)
      return false;
    return eventually(
        [&] {
          const auto active =
              x11_read(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
          return !active.empty() && active.front() == window;
        },
        10000ms);
  }
  bool keys(const std::string& combination) { return run({"xdotool", "key", combination}) == 0; }
  bool type(const std::string& text) {
    return run({"xdotool", "type", "--delay", "20", text}) == 0;
  }

 private:
  SessionBus& bus_;
  std::string display_;
};

TEST(Program, ReplacesTheSelectionAndShowsThePopupWithALoopbackProvider) {
  std::string display_name;
  TARNWICK_REQUIRE_X_SESSION(display_name);
  TempFolder home;
  std::string reason;
  std::unique_ptr<SessionBus> bus = SessionBus::start(home.path().string(), reason);
  if (!bus)
    GTEST_SKIP() << reason;
  if (!start_keyring(*bus))
    GTEST_SKIP() << "gnome-keyring-daemon did not start (scripts/install-deps.sh installs it)";

  // The DEMONSTRATION provider on loopback, a little slow as a real one is.
  ASSERT_FALSE(port_open(TARNWICK_LOOPBACK_PORT))
      << "port " << TARNWICK_LOOPBACK_PORT << " is taken: another flow test runs";
  ASSERT_GT(bus->spawn(
                {"python3", TARNWICK_DEMO_PROVIDER, std::to_string(TARNWICK_LOOPBACK_PORT), "0.3"}),
            0);
  ASSERT_TRUE(eventually([] { return port_open(TARNWICK_LOOPBACK_PORT); }, 15000ms));

  // The key the user entered, kept in the keyring; the settings hold a reference to it.
  const std::string key = "e2e-key-5f1c9a7d";
  SecretServiceProtection secrets("app.tarnwick.desktop", "Tarnwick");
  Result<std::string> reference = secrets.protect(key);
  ASSERT_TRUE(reference.ok()) << reference.error();
  const std::filesystem::path store = home.path() / ".local/share/app.tarnwick.desktop";
  std::filesystem::create_directories(store);
  const std::filesystem::path settings_file = store / "settings.json";
  {
    Json record = {{"provider", "gemini"},
                   {"model", "gemini-2.5-flash"},
                   {"sourceLang", "auto"},
                   {"targetLang", "de"},
                   {"apiKeys", {{"gemini", {{"protected", reference.value()}}}}}};
    std::ofstream(settings_file) << Json{{"settings", record}}.dump();
  }

  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t program = bus->spawn({TARNWICK_LOOPBACK_PROGRAM}, "",
                                   {"DISPLAY=" + display_name, "NO_AT_BRIDGE=1"}, out[1]);
  close(out[1]);
  ASSERT_GT(program, 0);
  OutputReader output(out[0]);
  Ending program_ends(program);
  for (const char* name : {"T", "P"}) {
    ASSERT_TRUE(eventually(
        [&] {
          return output.text().find(std::string("Registered OK: CommandOrControl+Alt+") + name) !=
                 std::string::npos;
        },
        30000ms))
        << output.text();
  }

  // The user's editor, with a text to translate.
  int editor_out[2];
  ASSERT_EQ(pipe2(editor_out, O_CLOEXEC), 0);
  const pid_t editor_pid = bus->spawn({TARNWICK_TEXT_WINDOW, "E2E text", "Hello world"}, "",
                                      {"DISPLAY=" + display_name}, editor_out[1]);
  close(editor_out[1]);
  ASSERT_GT(editor_pid, 0);
  OutputReader editor_text(editor_out[0]);
  Ending editor_ends(editor_pid);
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window editor = 0;
  ASSERT_TRUE(eventually(
      [&] { return (editor = client_window(display, editor_pid, "E2E text")) != 0; }, 15000ms));
  Flows flows(*bus, display_name);

  // Replace: select all, Ctrl+Alt+T; the window's text and the clipboard hold the translation.
  ASSERT_TRUE(flows.activate(display, editor));
  // The program notes the window in front on its own rhythm (a few hundred milliseconds).
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(flows.keys("ctrl+a"));
  ASSERT_TRUE(flows.keys("ctrl+alt+t"));
  EXPECT_TRUE(eventually([&] { return editor_text.has_line("\"Hallo Welt\""); }, 30000ms))
      << editor_text.text() << "\n"
      << output.text();
  EXPECT_TRUE(eventually([&] { return clipboard_text(display) == "Hallo Welt"; }, 5000ms))
      << "clipboard: " << clipboard_text(display);
  ASSERT_TRUE(eventually([&] { return output.text().find("REPLACE SUCCESS") != std::string::npos; },
                         15000ms))
      << output.text();

  // Popup: new text, Ctrl+Alt+P; the window "Translation" appears with the result.
  std::this_thread::sleep_for(2500ms);  // a press counts again 2 s after a flow has ended
  ASSERT_TRUE(flows.activate(display, editor));
  std::this_thread::sleep_for(1000ms);
  ASSERT_TRUE(flows.keys("ctrl+a"));
  ASSERT_TRUE(flows.type("Good morning, how are you?"));
  ASSERT_TRUE(
      eventually([&] { return editor_text.has_line("\"Good morning, how are you?\""); }, 15000ms));
  ASSERT_TRUE(flows.keys("ctrl+a"));
  ASSERT_TRUE(flows.keys("ctrl+alt+p"));
  Window popup = 0;
  EXPECT_TRUE(eventually(
      [&] {
        popup = client_window(display, program, "Translation");
        return popup != 0 && viewable(display, popup);
      },
      30000ms))
      << output.text();
  // The page's text is out of reach here; the flow's own lines name the answer's length (the
  // canned "Guten Morgen, wie geht es dir?") and the popup shown.
  EXPECT_TRUE(eventually(
      [&] {
        const std::string text = output.text();
        const std::size_t popup_flow = text.find("Mode: popup");
        return popup_flow != std::string::npos &&
               text.find("API Result: 30 chars", popup_flow) != std::string::npos &&
               text.find("POPUP SUCCESS", popup_flow) != std::string::npos;
      },
      15000ms))
      << output.text();
  XCloseDisplay(display);

  // The key: in the keyring only.
  std::ifstream settings(settings_file);
  std::stringstream stored;
  stored << settings.rdbuf();
  EXPECT_EQ(stored.str().find(key), std::string::npos) << stored.str();
  EXPECT_EQ(output.text().find(key), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::linux_desktop
