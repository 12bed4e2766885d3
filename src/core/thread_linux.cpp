/*
 * Lends the caller's function to a new POSIX thread by address and joins before returning, so the
 * borrowed object outlives its use.
 */
#include "core/thread.h"

#include <pthread.h>

namespace tarnwick {

namespace {
void* trampoline(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return nullptr;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return false;
  pthread_t thread;
  // A stack size the system refuses skips the creation and gives false; there is no retry with the
  // default size.
  const bool started = pthread_attr_setstacksize(&attributes, stack_bytes) == 0 &&
                       pthread_create(&thread, &attributes, trampoline,
                                      const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (!started)
    return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace tarnwick
