// What a helper process that owns the toolkit and the web engine would cost: built plain, it only
// initialises GTK; built with -DWITH_ENGINE it links WebKitGTK as well, and given a page file it
// shows that page in a web view in a window of its own. It prints "initialised TIME" once GTK is
// up, "ready TIME" once its window (if any) is on its way, and "shown TIME" at the window's first
// draw after the page has loaded (real-time clock, seconds), then runs until it is ended.
//   web_helper_probe [PAGE-FILE]    (bench/web_helper_probe.sh builds and measures it)
#include <gtk/gtk.h>
#ifdef WITH_ENGINE
#include <webkit2/webkit2.h>
#endif
#include <cstdio>
#include <ctime>

static double now() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::printf("initialised %.6f\n", now());
#ifdef WITH_ENGINE
  std::printf("engine %u.%u\n", webkit_get_major_version(), webkit_get_minor_version());
  if (argc > 1) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "probe");
    gtk_window_set_default_size(GTK_WINDOW(window), 300, 160);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                       if (event == WEBKIT_LOAD_FINISHED)
                         gtk_widget_show_all(GTK_WIDGET(data));
                     }),
                     window);
    g_signal_connect(window, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) -> gboolean {
                       static bool once = false;
                       if (!once) {
                         once = true;
                         std::printf("shown %.6f\n", now());
                         std::fflush(stdout);
                       }
                       return FALSE;
                     }),
                     nullptr);
    gchar* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    gtk_widget_realize(window);
  }
#endif
  std::printf("ready %.6f\n", now());
  std::fflush(stdout);
  gtk_main();
}
