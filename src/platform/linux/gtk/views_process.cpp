#include "platform/linux/gtk/views_process.h"

#include <gio/gio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/gtk/views_protocol.h"

namespace tarnwick::linux_desktop {

Result<int> start_views_process(const std::filesystem::path& executable) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    return fail(std::string("cannot make the views' socket: ") + std::strerror(errno));
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_NONE);
  // The child's end, at its known place; the launcher closes this process's copy.
  g_subprocess_launcher_take_fd(launcher, ends[1], kViewsSocketFd);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawn(launcher, &error, executable.c_str(), nullptr);
  g_object_unref(launcher);
  if (process == nullptr) {
    close(ends[0]);
    std::string reason = error != nullptr ? error->message : "unknown error";
    if (error != nullptr)
      g_error_free(error);
    return fail("cannot start " + executable.string() + ": " + reason);
  }
  g_subprocess_wait_async(
      process, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
        g_object_unref(source);
      },
      nullptr);
  return ends[0];
}

std::filesystem::path views_executable(const std::filesystem::path& program) {
  return program.parent_path() / "tarnwick-views";
}

}  // namespace tarnwick::linux_desktop
