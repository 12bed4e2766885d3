#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/executor.h"
#include "core/log.h"
#include "engine/engine.h"
#include "engine/keyboard_input.h"
#include "host/capabilities.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/host_commands.h"
#include "keyboard/input_commands.h"
#include "keyboard/input_context.h"
#include "keyboard/tracked_target.h"
#include "platform/fake/fake_backends.h"
#include "platform/windows/windows_foreground.h"
#include "platform/windows/windows_sound.h"
#include "platform/windows/windows_terminal_rules.h"

namespace tarnwick::host {

inline void PrintTo(const Notification& notification, std::ostream* out) {
  *out << "{\"" << notification.title << "\", \"" << notification.body << "\"}";
}

}  // namespace tarnwick::host

namespace tarnwick::testing {

// Runs each task at once, or, while held, keeps the tasks until the test lets them run (from any
// thread).
class HoldingExecutor final : public Executor {
 public:
  void post(Task task) override {
    {
      std::lock_guard lock(mutex_);
      if (held_) {
        tasks_.push_back(std::move(task));
        return;
      }
    }
    task();
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Runs the kept tasks in the order they came, and every later one at once.
  void release() {
    std::vector<Task> kept;
    {
      std::lock_guard lock(mutex_);
      held_ = false;
      kept.swap(tasks_);
    }
    for (Task& task : kept)
      task();
  }
  std::size_t held_tasks() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
  }

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::vector<Task> tasks_;
};

// An application with this text selected.
inline fake::FakeTextApps::App selecting(std::string selection, bool takes_paste = true,
                                         bool console = false) {
  fake::FakeTextApps::App app;
  app.selection = std::move(selection);
  app.takes_paste = takes_paste;
  app.console = console;
  return app;
}

// The provider answers this translation.
inline fake::ProviderAnswer answering(std::string text) {
  fake::ProviderAnswer answer;
  answer.text = std::move(text);
  return answer;
}

// The provider answers an error status with its message.
inline fake::ProviderAnswer refusing(int status, std::string message) {
  fake::ProviderAnswer answer;
  answer.status = status;
  answer.error = std::move(message);
  return answer;
}

// The program on the fake backends: the real host and input commands on one command surface, the
// real engine, and applications on the desktop that answer copy and paste. Everything waits on
// `clock`; the flows run where `flows` puts them, the commands where `commands` does.
struct FakeProgram : fake::FakeBackends {
  FakeProgram(Clock& clock, engine::FlowScheduler& flows, Executor& commands,
              engine::Endpoints endpoints = engine::Endpoints::configured())
      : fake::FakeBackends(clock),
        clock(clock),
        dispatcher(commands, host::default_capability()),
        engine({dispatcher, keyboard_input, host, shell, clipboard, notifications, shortcuts,
                stores, secrets, provider, clock, out, flows, shortcut_calls, effect_calls, history,
                history_writes, std::move(endpoints),
                // History entries are stamped on the virtual clock.
                [&clock] { return static_cast<std::int64_t>(clock.now().count()); }}) {
    host::register_host_commands(dispatcher, host);
    keyboard::register_input_commands(dispatcher, input);
    engine.state.setApiKey("test-key");
    // The timelines asserted are the fixed pace's unless a test asks for the adaptive one.
    engine.state.setText(&engine::Settings::timing, "fixed");
  }

  // A window in front with an application behind it; `process` names its module.
  void target(keyboard::Hwnd hwnd, const std::string& title, fake::FakeTextApps::App app,
              const std::string& process = "notepad.exe") {
    desktop.add_window(hwnd, title, 7);
    desktop.set_process(hwnd, static_cast<keyboard::ProcessId>(hwnd), process);
    desktop.set_rect(hwnd, keyboard::Rect{100, 200, 901, 601});
    desktop.set_foreground(hwnd);
    apps.set_app(hwnd, std::move(app));
  }

  // The sound types asked for, in order (the host logs each request).
  std::vector<std::string> sounds() const {
    const std::string prefix = "[play_sound] Windows: Playing sound type: ";
    std::vector<std::string> types;
    for (const std::string& line : out.lines()) {
      if (line.starts_with(prefix))
        types.push_back(line.substr(prefix.size()));
    }
    return types;
  }

  // The payloads of one event, in order.
  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> payloads;
    for (const Json& effect : recorder.of("shell", "emit")) {
      if (effect.value("event", "") == name)
        payloads.push_back(effect.value("payload", Json()));
    }
    return payloads;
  }

  // Shell operations on one window ("show_window", "hide_window", ...), in order.
  std::vector<std::string> window_operations(const std::string& label) const {
    std::vector<std::string> operations;
    for (const Json& effect : recorder.effects()) {
      // An event sent to the window's page is no operation on the window.
      if (effect.contains("shell") && effect["shell"] != "emit" &&
          effect.value("label", "") == label)
        operations.push_back(effect["shell"]);
    }
    return operations;
  }

  // Whether every line appears, in this order (other lines may come between).
  bool logged_in_order(const std::vector<std::string>& expected) const {
    const std::vector<std::string> lines = out.lines();
    auto at = lines.begin();
    for (const std::string& line : expected) {
      at = std::find(at, lines.end(), line);
      if (at == lines.end())
        return false;
      ++at;
    }
    return true;
  }

  bool logged(const std::string& line) const { return logged_in_order({line}); }

  Clock& clock;
  MemoryLog out;
  fake::DeferredThreadStarter threads{recorder};
  keyboard::TrackedTarget tracked;
  InlineExecutor shortcut_calls;
  // Runs the flows' window operations at once unless a test holds them.
  HoldingExecutor effect_calls;
  InlineExecutor history_writes;
  // The Windows parts, as the simulator wires them.
  host::HostContext host{shell, processes, threads, clock, out, windows::sound_process};
  keyboard::InputContext input{desktop,
                               processes,
                               threads,
                               clock,
                               out,
                               tracked,
                               console,
                               clipboard,
                               windows::detect_foreground_process,
                               windows::terminal_rules()};
  engine::KeyboardInput keyboard_input{input};
  host::Dispatcher dispatcher;
  engine::Engine engine;
};

// A console (of window 100's own process) with "Get-Date" selected on its first row.
inline void console_with_selection(FakeProgram& program) {
  fake::FakeConsole::Buffer buffer;
  buffer.rows = {"PS C:\\> Get-Date"};
  buffer.selection = {keyboard::kConsoleSelectionNotEmpty, {8, 0, 15, 0}};
  program.console.add_console(100, buffer);
}

}  // namespace tarnwick::testing

namespace tarnwick::testing {

// The program on virtual time, with flows on the test's thread and delayed work run as the test
// lets time pass (`flows.advance`).
class FlowTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  engine::ManualFlowScheduler flows{clock};
  InlineExecutor commands;
  FakeProgram program{clock, flows, commands};
  engine::AppState& state = program.engine.state;
};

}  // namespace tarnwick::testing
