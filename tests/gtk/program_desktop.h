#pragma once

// A user's desktop for the program's tests: the test's X display, a session bus of the test's
// own with an unlocked keyring, and a tray host.

#include "program_session.h"  // first: the X headers' macros would break the test framework's names

#include <optional>

#include "temp_folder.h"
#include "tray_host.h"

namespace tarnwick::linux_desktop {

class ProgramDesktop : public ::testing::Test {
 protected:
  // Skips without an X session, a bus or a keyring: a fixture built on it returns when
  // IsSkipped() or HasFatalFailure().
  void SetUp() override {
    using namespace std::chrono_literals;
    using x11::XSession;
    std::string display_name;  // the macro needs this very name
    TARNWICK_REQUIRE_X_SESSION(display_name);
    display_name_ = display_name;
    std::string reason;
    bus_ = SessionBus::start(home_.path().string(), reason);
    if (!bus_)
      GTEST_SKIP() << reason;
    if (!start_keyring(*bus_))
      GTEST_SKIP() << "gnome-keyring-daemon did not start (scripts/install-deps.sh installs it)";
    tray_.emplace();
    ASSERT_TRUE(tray_->ready());
    ASSERT_TRUE(bus_->wait_for_name("org.kde.StatusNotifierWatcher", 5000ms));
  }

  TempFolder home_;
  std::string display_name_;
  std::unique_ptr<SessionBus> bus_;
  std::optional<TrayHost> tray_;
};

}  // namespace tarnwick::linux_desktop
