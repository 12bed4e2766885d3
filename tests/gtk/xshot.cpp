// Writes a PNG of an X window (or of the whole screen) on $DISPLAY:
//   tarnwick-xshot OUTPUT.png [WINDOW-ID]
// The window is taken with its frame when the window manager gave it one.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The window manager's frame around a client window: the child of the root that holds it.
Window toplevel_frame(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  while (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    if (children != nullptr)
      XFree(children);
    if (parent == root || parent == 0)
      return window;
    window = parent;
  }
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png [WINDOW-ID]\n", argv[0]);
    return 2;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0;
  int y = 0;
  int width = gdk_window_get_width(root);
  int height = gdk_window_get_height(root);
  if (argc > 2) {
    // Cut from the screen: what is shown there, frame included, whoever drew it.
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    const Window frame =
        toplevel_frame(xdisplay, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(xdisplay, frame, &attributes) == 0 ||
        !XTranslateCoordinates(xdisplay, frame, DefaultRootWindow(xdisplay), 0, 0, &x, &y,
                               &child)) {
      std::fprintf(stderr, "no window %s\n", argv[2]);
      return 1;
    }
    width = attributes.width + 2 * attributes.border_width;
    height = attributes.height + 2 * attributes.border_width;
  }
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  if (shot == nullptr || !gdk_pixbuf_save(shot, argv[1], "png", nullptr, nullptr)) {
    std::fprintf(stderr, "cannot take or write the picture\n");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
