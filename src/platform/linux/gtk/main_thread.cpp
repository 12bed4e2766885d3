#include "platform/linux/gtk/main_thread.h"

#include <glib.h>

namespace tarnwick::linux_desktop {

void MainThread::post(std::function<void()> work) {
  // An idle source is always queued: g_main_context_invoke would run the work on the calling
  // thread whenever the main loop is not iterating at that moment.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tarnwick::linux_desktop
