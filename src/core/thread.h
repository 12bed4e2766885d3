#pragma once

#include <cstddef>
#include <functional>

namespace tarnwick {

// Runs `work` on a new thread with the given stack size and waits for it. False when the thread
// could not be created; the work has then not run.
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace tarnwick
