#include "core/thread.h"

#include <windows.h>

namespace tarnwick {

namespace {
DWORD WINAPI trampoline(void* argument) {
  (*static_cast<const std::function<void()>*>(argument))();
  return 0;
}
}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  // Reserved rather than committed: the pages are taken only as the stack grows into them.
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, trampoline, const_cast<std::function<void()>*>(&work),
                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr)
    return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

}  // namespace tarnwick
