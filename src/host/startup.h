#pragma once

#include <cstddef>
#include <functional>

#include "core/result.h"
#include "core/thread.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "host/single_instance.h"

namespace tarnwick::host {

// Starts the foreground tracker on its own thread; called once, after the tray exists.
using TrackerStarter = std::function<void()>;

// Runs work on a new thread with the given stack size and waits for it; false when the thread
// could not be created (see run_on_thread_with_stack).
using StackedThreadRunner =
    std::function<bool(std::size_t stack_bytes, const std::function<void()>& work)>;

// The application context is built on a thread of its own with this stack.
inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Starts the host and runs it until the process ends: registers the six platform services in
// order (start at login with the launcher argument "--minimized"), the close handling and the
// command handler (which forwards every call to `dispatcher`, already holding every command),
// builds the application context on its own 8 MiB thread, builds the application (the shell
// creates the declared settings window, then the setup hook builds the tray and starts the
// tracker), from then on serves a later start's request, "show" or "quit" (`instance`,
// claimed already), and runs the event loop. Answers the loop's exit code, or the text of the
// first failure; nothing is retried.
Result<int> start_host(HostContext& context, Dispatcher& dispatcher, SingleInstance& instance,
                       const TrackerStarter& start_tracker,
                       const StackedThreadRunner& run_on_thread = run_on_thread_with_stack);

}  // namespace tarnwick::host
