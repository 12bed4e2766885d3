// The program's views' process: its windows and their web views, so that the resident program
// maps no web engine. The program starts it with its end of a socket and ends it by closing that.

#include <gtk/gtk.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "core/log.h"
#include "host/assets.h"
#include "platform/linux/gtk/line_channel.h"
#include "platform/linux/gtk/views_protocol.h"
#include "platform/linux/gtk/webkit_view_host.h"
#include "platform/linux/gtk/window_icon.h"

int main() {
  using namespace tarnwick::linux_desktop;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(kViewsSocketFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
    std::fputs("tarnwick-views: the program starts this process itself\n", stderr);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("tarnwick-views: cannot open the X display\n", stderr);
    return 1;
  }
  std::unique_ptr<WebKitViewHost> host;
  std::shared_ptr<LineChannel> program;
  // What the channel drops goes to the program's log, as the host's own lines do.
  tarnwick::CallbackLog log([&program](std::string_view line) {
    program->send({{"ev", "log"}, {"line", line}});
  });
  program = LineChannel::open(
      kViewsSocketFd, [&host](const tarnwick::Json& message) { host->handle(message); },
      // The program has ended, or has no window to show: so does this process, at once.
      [] { _exit(0); }, log);
  host = std::make_unique<WebKitViewHost>(WebKitViewHost::Options{
      .assets = tarnwick::host::stored_assets(),
      .window_icon_png = window_icon_png(),
      .send = [&program](const tarnwick::Json& message) { program->send(message); },
  });
  gtk_main();
  return 0;
}
