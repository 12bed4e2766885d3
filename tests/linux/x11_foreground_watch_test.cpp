// The test framework first: the X headers' macros (None, Bool) would break its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/linux/x11_foreground_watch.h"

#include <X11/Xatom.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/x11_desktop.h"
#include "x_session.h"

namespace tarnwick::x11 {
namespace {

using std::chrono::milliseconds;

// A watch and a desktop on the test session, and two windows of "other applications".
class X11ForegroundWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_X_SESSION(display_name);
    desktop = open_on<X11Desktop>(display_name);
    watch = open_on<X11ForegroundWatch>(display_name);
    ASSERT_NE(desktop, nullptr);
    ASSERT_NE(watch, nullptr);
    alpha = managed_window("Alpha");
    beta = managed_window("Beta");
    ASSERT_TRUE(activate(*beta));
    drain();
  }

  std::unique_ptr<TestWindow> managed_window(const std::string& title) {
    TestWindow::Options options;
    options.net_wm_name = title;
    auto window = std::make_unique<TestWindow>(display_name, options);
    EXPECT_TRUE(window->wait_managed());
    return window;
  }

  bool activate(const TestWindow& window) {
    return desktop->set_foreground_window(static_cast<keyboard::Hwnd>(window.id()));
  }

  // Takes what came so far, so the next wait sees only what a test does next.
  void drain() {
    while (changed(milliseconds(100))) {
    }
  }

  bool changed(milliseconds limit) {
    const Result<bool> change = watch->wait_for_change(limit);
    EXPECT_TRUE(change.ok()) << (change.ok() ? "" : change.error());
    return change.ok() && change.value();
  }

  static void retitle(TestWindow& window, const char* property, const char* type,
                      const std::string& title) {
    Display* display = window.display();
    XChangeProperty(display, window.id(), XInternAtom(display, property, False),
                    XInternAtom(display, type, False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    XSync(display, False);
  }

  std::string display_name;
  std::unique_ptr<X11Desktop> desktop;
  std::unique_ptr<X11ForegroundWatch> watch;
  std::unique_ptr<TestWindow> alpha;
  std::unique_ptr<TestWindow> beta;
};

TEST_F(X11ForegroundWatchTest, ReportsAnotherWindowComingToTheFront) {
  ASSERT_TRUE(activate(*alpha));
  EXPECT_TRUE(changed(milliseconds(3000)));
  drain();
  ASSERT_TRUE(activate(*beta));
  EXPECT_TRUE(changed(milliseconds(3000)));
}

TEST_F(X11ForegroundWatchTest, ReportsANewTitleOfTheWindowInFrontOnly) {
  struct Case {
    const char* property;
    const char* type;
  };
  for (const Case& c : {Case{"_NET_WM_NAME", "UTF8_STRING"}, Case{"WM_NAME", "STRING"}}) {
    SCOPED_TRACE(c.property);
    // A window behind, and another property of the one in front, are no change to look at.
    retitle(*alpha, c.property, c.type, "Alpha, renamed");
    retitle(*beta, "WM_ICON_NAME", "STRING", "beta");
    EXPECT_FALSE(changed(milliseconds(300)));
    retitle(*beta, c.property, c.type, std::string("Beta, renamed by ") + c.property);
    EXPECT_TRUE(changed(milliseconds(3000)));
  }
}

TEST_F(X11ForegroundWatchTest, FollowsTheTitleOfTheWindowNowInFront) {
  ASSERT_TRUE(activate(*alpha));
  drain();
  retitle(*beta, "_NET_WM_NAME", "UTF8_STRING", "Beta, behind now");
  EXPECT_FALSE(changed(milliseconds(300)));
  retitle(*alpha, "_NET_WM_NAME", "UTF8_STRING", "Alpha, in front");
  EXPECT_TRUE(changed(milliseconds(3000)));
}

TEST_F(X11ForegroundWatchTest, KeepsReportingAfterTheWindowInFrontWentAway) {
  // Its title watch goes with it; what the window manager does then is its own affair.
  alpha.reset();
  beta.reset();
  drain();
  const auto gamma = managed_window("Gamma");
  ASSERT_TRUE(activate(*gamma));
  EXPECT_TRUE(changed(milliseconds(3000)));
}

}  // namespace
}  // namespace tarnwick::x11
