// The program itself under Xvfb and openbox, with a session bus and a tray host of the test's
// own: it starts with its settings window and tray, a close only hides the window, the tray
// brings it back, and "Quit" ends the process with exit code 0.

#include "x_session.h"  // first: the X headers' macros would break the test framework's names

#include <X11/Xatom.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "session_bus.h"
#include "temp_folder.h"
#include "tray_host.h"

namespace tarnwick::linux_desktop {
namespace {

using namespace std::chrono_literals;
using x11::eventually;
using x11::XSession;

// The program's standard output, line by line, read on a thread of its own.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd), thread_([this] { read_all(); }) {}
  ~OutputReader() {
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
    ssize_t got = 0;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      std::lock_guard lock(mutex_);
      text_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  int fd_;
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
  ASSERT_TRUE(item) << "no tray item registered";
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

}  // namespace
}  // namespace tarnwick::linux_desktop
