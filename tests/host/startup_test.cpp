#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "host/app_config.h"
#include "host/host_fixture.h"
#include "host/settings_window.h"
#include "host/startup.h"
#include "platform/fake/fake_single_instance.h"

namespace tarnwick::host {
namespace {

using Steps = std::vector<std::string>;

class StartupTest : public HostFixture {
 protected:
  // The tracker starter the keyboard layer supplies; here it only leaves a mark in the record.
  TrackerStarter start_tracker = [this] { recorder.record({{"tracker", "start"}}); };
  // Claimed already, as the user's first copy.
  fake::FakeSingleInstance instance;

  Steps all_steps() const {
    Steps steps;
    for (const Json& effect : recorder.effects()) {
      if (effect.contains("tracker")) {
        steps.push_back("tracker start");
      } else if (effect["shell"] == "register_service") {
        steps.push_back("register_service " + effect["service"].get<std::string>());
      } else if (effect.contains("shell")) {
        std::string step = effect["shell"].get<std::string>();
        if (effect.contains("label"))
          step += " " + effect["label"].get<std::string>();
        steps.push_back(step);
      }
    }
    return steps;
  }
};

const Steps kServices = {
    "register_service global_shortcut", "register_service clipboard",
    "register_service notification",    "register_service store",
    "register_service opener",          "register_service autostart",
};

Steps concat(Steps head, const Steps& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(StartupTest, WiresServicesHandlersWindowTrayAndTrackerInOrderThenRunsTheLoop) {
  const Result<int> exit_code = start_host(context, dispatcher, instance, start_tracker);
  ASSERT_TRUE(exit_code.ok()) << exit_code.error();
  EXPECT_EQ(exit_code.value(), 0);
  EXPECT_EQ(all_steps(), concat(kServices, {"set_close_handler", "set_command_handler",
                                            "build_application", "create_window settings",
                                            "create_tray", "tracker start", "run_event_loop"}));
  // Start at login relaunches with "--minimized"; the other services take no options.
  for (const Json& registration : recorder.of("shell", "register_service")) {
    SCOPED_TRACE(registration.dump());
    if (registration["service"] == "autostart") {
      EXPECT_EQ(registration["launcherArgs"], Json::array({"--minimized"}));
    } else {
      EXPECT_FALSE(registration.contains("launcherArgs"));
    }
  }
  const auto settings = shell.window("settings");
  ASSERT_TRUE(settings.has_value());
  EXPECT_EQ(settings->spec, declared_settings_window_spec());
  EXPECT_TRUE(settings->visible);
  EXPECT_TRUE(settings->focused);
}

TEST_F(StartupTest, AnswersTheExitCodeTheLoopEndsWith) {
  shell.set_event_loop([this] { shell.choose_menu_item("quit"); });
  const Result<int> quit = start_host(context, dispatcher, instance, start_tracker);
  ASSERT_TRUE(quit.ok());
  EXPECT_EQ(quit.value(), 0);
  EXPECT_EQ(shell.exit_code(), 0);

  shell.set_event_loop([this] { shell.exit(3); });
  const Result<int> ended = start_host(context, dispatcher, instance, start_tracker);
  ASSERT_TRUE(ended.ok());
  EXPECT_EQ(ended.value(), 3);
}

TEST_F(StartupTest, TheDeclaredWindowAndPolicyReachTheShell) {
  ASSERT_TRUE(start_host(context, dispatcher, instance, start_tracker).ok());
  const std::optional<ApplicationContext> application = shell.application_context();
  ASSERT_TRUE(application.has_value());
  EXPECT_EQ(application->product_name, "Tarnwick");
  EXPECT_EQ(application->version, "1.0.23");
  EXPECT_EQ(application->identifier, TARNWICK_IDENTIFIER);
  EXPECT_EQ(application->declared_window.label, "settings");
  EXPECT_EQ(application->declared_window.page, "index.html");
  EXPECT_EQ(application->declared_window.title, "Tarnwick");
  EXPECT_EQ(application->declared_window.width, 950);
  EXPECT_EQ(application->declared_window.height, 750);
  EXPECT_FALSE(application->declared_window.position.has_value());
  // The views make no request of their own: no connection, no image from elsewhere, no plugin,
  // no form, no base address.
  EXPECT_EQ(application->content_security_policy,
            "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; font-src 'self'; connect-src 'none'; object-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_TRUE(application->capability.allows("settings", "opener.open_url"));
  EXPECT_FALSE(application->capability.allows("settings", "clipboard.read_image"));
  EXPECT_EQ(application->icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                          "icons/128x128@2x.png", "icons/icon.ico",
                                                          "icons/icon.icns"}));
}

TEST_F(StartupTest, TheContextIsBuiltOnItsOwnEightMebibyteThread) {
  std::vector<std::size_t> stacks;
  std::thread::id builder;
  const StackedThreadRunner runner = [&](std::size_t stack_bytes,
                                         const std::function<void()>& work) {
    stacks.push_back(stack_bytes);
    return run_on_thread_with_stack(stack_bytes, [&] {
      builder = std::this_thread::get_id();
      work();
    });
  };
  ASSERT_TRUE(start_host(context, dispatcher, instance, start_tracker, runner).ok());
  EXPECT_EQ(stacks, std::vector<std::size_t>{8388608});
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_TRUE(shell.application_context().has_value());
}

TEST_F(StartupTest, NoContextThreadMeansNoApplication) {
  const StackedThreadRunner refused = [](std::size_t, const std::function<void()>&) {
    return false;
  };
  const Result<int> started = start_host(context, dispatcher, instance, start_tracker, refused);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "unable to create thread with 8MiB stack");
  EXPECT_EQ(all_steps(), concat(kServices, {"set_close_handler", "set_command_handler"}));
}

TEST_F(StartupTest, AFailedServiceRegistrationEndsTheStart) {
  shell.failures().set("register_service", "service refused");
  const Result<int> started = start_host(context, dispatcher, instance, start_tracker);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "service refused");
  EXPECT_EQ(all_steps(), Steps{"register_service global_shortcut"});
}

TEST_F(StartupTest, WithoutATrayTheTrackerNeverStartsAndTheStartFails) {
  struct Case {
    const char* name;
    std::function<void()> break_tray;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no image at all", [this] { shell.set_default_icon(std::nullopt); },
       "failed to build the application: setup failed: no image for the tray icon: "
       "icons/tray-icon.png cannot be read and there is no default window icon"},
      {"tray refused", [this] { shell.failures().set("create_tray", "tray unavailable"); },
       "failed to build the application: setup failed: tray unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.clear();
    c.break_tray();
    const Result<int> started = start_host(context, dispatcher, instance, start_tracker);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), c.error);
    EXPECT_TRUE(recorder.of("tracker", "start").empty());
    EXPECT_TRUE(recorder.of("shell", "run_event_loop").empty());
    EXPECT_FALSE(shell.window_exists("settings"));
    shell.set_default_icon(Image{1, 1, {0, 0, 0, 0}});
    shell.failures().clear("create_tray");
  }
}

TEST_F(StartupTest, WithoutTheDeclaredWindowNothingElseIsBuilt) {
  shell.failures().set("create_window", "web view runtime missing");
  const Result<int> started = start_host(context, dispatcher, instance, start_tracker);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error(), "failed to build the application: web view runtime missing");
  EXPECT_FALSE(shell.has_tray());
  EXPECT_TRUE(recorder.of("tracker", "start").empty());
}

TEST_F(StartupTest, ViewsReachTheDispatcherAndTheSettingsCloseBecomesAHide) {
  ASSERT_TRUE(start_host(context, dispatcher, instance, start_tracker).ok());
  std::optional<Result<Json>> answer;
  shell.call(program_caller(), "show_popup", Json::object(),
             [&](Result<Json> result) { answer = std::move(result); });
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok());
  EXPECT_TRUE(shell.window_exists("popup"));
  // A view's call goes through its window's capability.
  shell.call(Caller{std::string("settings")}, "show_popup", Json::object(),
             [&](Result<Json> result) { answer = std::move(result); });
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), "command show_popup is not allowed to the settings window");

  shell.request_close("settings");
  ASSERT_TRUE(shell.window_exists("settings"));
  EXPECT_FALSE(shell.window("settings")->visible);
}

// A later start's request shows the settings window as the tray's "Open" does, but never before
// the declared window exists: one that comes during start-up waits, and is then served.
TEST_F(StartupTest, AnotherStartShowsTheSettingsWindowOnceTheDeclaredOneExists) {
  instance.request(InstanceRequest::Show);
  shell.set_event_loop([this] {
    ASSERT_TRUE(shell.hide_window("settings").ok());
    recorder.clear();
    instance.request(InstanceRequest::Show);
  });
  ASSERT_TRUE(start_host(context, dispatcher, instance, start_tracker).ok());
  EXPECT_EQ(shell_steps(),
            (std::vector<std::string>{"unminimize_window settings", "show_window settings",
                                      "focus_window settings"}));
  EXPECT_EQ(recorder.of("log", "[Instance] Another start asked for the settings window").size(),
            1u);
  EXPECT_TRUE(shell.window("settings")->visible);
}

TEST_F(StartupTest, TheRequestWaitingFromStartUpComesAfterTheDeclaredWindow) {
  instance.request(InstanceRequest::Show);
  ASSERT_TRUE(start_host(context, dispatcher, instance, start_tracker).ok());
  const Steps steps = shell_steps();
  const auto declared = std::find(steps.begin(), steps.end(), "create_window settings");
  const auto shown = std::find(steps.begin(), steps.end(), "show_window settings");
  ASSERT_NE(declared, steps.end());
  ASSERT_NE(shown, steps.end());
  EXPECT_LT(declared, shown);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), "create_window settings"), 1);
}

// A start with "--quit" ends the running copy as the tray's "Quit" does: the exit handler saves
// what waits, and the process ends with 0. One that comes during start-up waits for the loop.
TEST_F(StartupTest, AnotherStartsQuitEndsTheProgramAsTheTraysQuitDoes) {
  for (const bool during_start_up : {false, true}) {
    SCOPED_TRACE(during_start_up ? "during start-up" : "while running");
    fake::FakeSingleInstance running;
    recorder.clear();
    bool saved = false;
    shell.set_exit_handler([&saved] { saved = true; });
    if (during_start_up)
      running.request(InstanceRequest::Quit);
    shell.set_event_loop([&] {
      if (during_start_up)
        return;
      EXPECT_FALSE(saved);
      running.request(InstanceRequest::Quit);
    });
    const Result<int> ended = start_host(context, dispatcher, running, start_tracker);
    ASSERT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(ended.value(), 0);
    EXPECT_TRUE(saved);
    EXPECT_EQ(recorder.of("log", "[Instance] Another start asked this copy to quit").size(), 1u);
    EXPECT_EQ(recorder.of("shell", "exit").size(), 1u);
    EXPECT_EQ(shell.exit_code(), 0);
  }
}

TEST_F(StartupTest, AFailedStartServesNoRequest) {
  shell.failures().set("create_window", "web view runtime missing");
  ASSERT_FALSE(start_host(context, dispatcher, instance, start_tracker).ok());
  recorder.clear();
  instance.request(InstanceRequest::Show);
  EXPECT_TRUE(recorder.effects().empty());
}

}  // namespace
}  // namespace tarnwick::host
