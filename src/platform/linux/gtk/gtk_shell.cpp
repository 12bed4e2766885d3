#include "platform/linux/gtk/gtk_shell.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "host/bridge.h"
#include "host/view_rules.h"

namespace tarnwick::linux_desktop {

namespace fs = std::filesystem;

struct GtkShell::View {
  GtkShell* shell = nullptr;
  std::string label;
  std::string address;
  // A fixed-size window asks for its size through its view.
  std::optional<std::pair<int, int>> size_request;
  // The page's own background: what the view paints before the page's first frame.
  GdkRGBA background{};
  // Every page of the window gets a new id, so an answer for a page that has gone is dropped.
  std::uint64_t id = 0;
  GtkWidget* window = nullptr;
  // None while the window is hidden: its page was released with the web process behind it.
  WebKitWebView* web_view = nullptr;
  // The page has restored its state and drawn it (it said so), or has failed to say so in time.
  bool ready = false;
  // Asked to show (and to take the focus) before the page was ready.
  bool show_pending = false;
  bool focus_pending = false;
  guint ready_timeout = 0;
  // A release waiting out its grace time; showing or preparing the window cancels it.
  guint release_source = 0;
  // Where a hidden window stood, so that it shows again there.
  std::optional<std::pair<int, int>> hidden_at;
};

struct GtkShell::Tray {
  // The session bus, held from before the indicator is made (see create_tray).
  GDBusConnection* bus = nullptr;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  host::MenuHandler on_menu;
  // One per item, alive as long as the menu: the activate handlers' data.
  std::vector<std::unique_ptr<std::string>> ids;
};

namespace {

std::string gerror_text(GError* error, std::string_view fallback) {
  std::string text = error != nullptr ? error->message : std::string(fallback);
  if (error != nullptr)
    g_error_free(error);
  return text;
}

std::string not_found(std::string_view label) {
  return "window not found: " + std::string(label);
}

std::optional<host::Image> to_image(GdkPixbuf* source) {
  if (source == nullptr)
    return std::nullopt;
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(source, FALSE, 0, 0, 0);
  if (rgba == nullptr)
    return std::nullopt;
  host::Image image;
  image.width = gdk_pixbuf_get_width(rgba);
  image.height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
  for (int row = 0; row < image.height; ++row) {
    const guchar* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + static_cast<std::ptrdiff_t>(image.width) * 4);
  }
  g_object_unref(rgba);
  return image;
}

GdkPixbuf* decode_png(std::string_view bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf != nullptr)
      g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// An indicator shows icons by file name only: the image goes to a file of the user's runtime
// folder, written aside and renamed so a tray host never reads half of it.
Result<std::string> write_tray_image(const host::Image& image, const std::string& identifier) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    return fail("the tray image has no pixels");
  }
  const fs::path folder = fs::path(g_get_user_runtime_dir()) / identifier;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return fail("cannot create " + folder.string() + ": " + error.message());
  fs::permissions(folder, fs::perms::owner_all, error);
  const fs::path path = folder / ("tray-icon-" + std::to_string(getpid()) + ".png");
  fs::path temporary = path;
  temporary += ".tmp";
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                               image.height, image.width * 4, nullptr, nullptr);
  GError* save_error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, temporary.c_str(), "png", &save_error, nullptr);
  g_object_unref(pixbuf);
  if (!saved)
    return fail("cannot write the tray image: " + gerror_text(save_error, "unknown error"));
  fs::rename(temporary, path, error);
  if (error)
    return fail("cannot write the tray image: " + error.message());
  return path.string();
}

// How long a window that was asked to show waits for its page to say it is ready.
constexpr guint kReadyTimeoutMs = 500;

// Removes a main-loop source still waiting, and forgets its id.
void remove_source(guint& source) {
  if (source != 0) {
    g_source_remove(source);
    source = 0;
  }
}

}  // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::create(Options options) {
  // Input automation speaks X11: the toolkit must as well, whatever the session offers.
  gdk_set_allowed_backends("x11");
  // WebKit's memory pressure monitor reads /proc and the cgroup files byte by byte every five
  // seconds for the whole run, web views or none; the views here are small and live only while
  // shown, so the program's idle wake-ups are not spent on it.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  if (!gtk_init_check(nullptr, nullptr))
    return fail("cannot open the X display (is DISPLAY set?)");
  return std::unique_ptr<GtkShell>(new GtkShell(std::move(options)));
}

GtkShell::GtkShell(Options options) : options_(options) {
  window_icon_ = decode_png(options_.window_icon_png);
  if (window_icon_ != nullptr)
    gtk_window_set_default_icon(window_icon_);
}

WebKitWebContext* GtkShell::context() {
  if (web_context_ != nullptr)
    return web_context_;
  // Nothing a view does is kept on disk: no cache, no cookies, no local storage across runs.
  web_context_ = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(
      web_context_, std::string(host::kAssetScheme).c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        static_cast<GtkShell*>(data)->serve(request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // A secure context of its own: the pages' module scripts and same-origin requests work as
  // they do under https.
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(host::kAssetScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      security, std::string(host::kAssetScheme).c_str());
  return web_context_;
}

WebKitSettings* GtkShell::settings() {
  if (settings_ == nullptr) {
    settings_ = webkit_settings_new();
    // The views are small, still pages: drawn on the processor they show their first frame at
    // once, where a compositor would first set up its GL context in the web process (hundreds of
    // milliseconds, and its memory, on a software renderer).
    webkit_settings_set_hardware_acceleration_policy(settings_,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return settings_;
}

GtkShell::~GtkShell() {
  for (auto& [label, view] : views_) {
    g_signal_handlers_disconnect_by_data(view->window, view.get());
    cancel_release(*view);
    if (view->web_view != nullptr)
      disconnect_view(*view);
    gtk_widget_destroy(view->window);
  }
  if (tray_ && tray_->indicator != nullptr)
    g_object_unref(tray_->indicator);
  if (tray_ && tray_->bus != nullptr)
    g_object_unref(tray_->bus);
  if (web_context_ != nullptr)
    g_object_unref(web_context_);
  if (settings_ != nullptr)
    g_object_unref(settings_);
  if (window_icon_ != nullptr)
    g_object_unref(window_icon_);
}

Result<void> GtkShell::register_service(host::PlatformService service,
                                        const host::ServiceOptions& options) {
  std::lock_guard lock(services_mutex_);
  services_[service] = options;
  return {};
}

std::optional<host::ServiceOptions> GtkShell::service_options(host::PlatformService service) const {
  std::lock_guard lock(services_mutex_);
  const auto found = services_.find(service);
  if (found == services_.end())
    return std::nullopt;
  return found->second;
}

void GtkShell::set_close_handler(host::CloseHandler handler) {
  main_.run([&] { close_handler_ = std::move(handler); });
}

void GtkShell::set_command_handler(host::CommandHandler) {}

Result<void> GtkShell::build_application(const host::ApplicationContext& context,
                                         host::SetupHook hook) {
  return main_.run([&]() -> Result<void> {
    product_name_ = context.product_name;
    identifier_ = context.identifier;
    content_security_policy_ = context.content_security_policy;
    declared_label_ = context.declared_window.label;
    if (auto created = create_window_here(context.declared_window, Page::Held); !created)
      return created;
    if (auto set_up = hook(); !set_up) {
      // A failed start leaves no window behind.
      while (!views_.empty())
        gtk_widget_destroy(views_.begin()->second->window);
      return set_up;
    }
    return {};
  });
}

int GtkShell::run_event_loop() {
  // Only exit() ends the process: nothing quits this loop.
  gtk_main();
  return 0;
}

void GtkShell::set_exit_handler(host::ExitHandler handler) {
  main_.run([&] {
    exit_handler_ = std::move(handler);
    // A session ends the program with one of these: the end is as orderly as "Quit".
    for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      g_unix_signal_add(
          signal_number, +[](gpointer data) -> gboolean { static_cast<GtkShell*>(data)->exit(0); },
          this);
    }
  });
}

void GtkShell::exit(int code) {
  // Once, even if a signal comes while it runs.
  if (host::ExitHandler before = std::exchange(exit_handler_, nullptr))
    before();
  // At once: no window is closed and no view hears of it. What was logged is kept.
  std::fflush(nullptr);
  _exit(code);
}

GtkShell::View* GtkShell::find(std::string_view label) {
  const auto found = views_.find(label);
  return found == views_.end() ? nullptr : found->second.get();
}

Result<GtkShell::View*> GtkShell::existing(std::string_view label) {
  View* view = find(label);
  if (view == nullptr)
    return fail(not_found(label));
  return view;
}

bool GtkShell::window_exists(std::string_view label) {
  return main_.run([&] { return find(label) != nullptr; });
}

Result<void> GtkShell::create_window(const host::WindowSpec& spec) {
  return main_.run([&] { return create_window_here(spec); });
}

Result<void> GtkShell::create_window_here(const host::WindowSpec& spec, Page page) {
  if (find(spec.label) != nullptr)
    return fail("a window with label `" + spec.label + "` already exists");

  auto owned = std::make_unique<View>();
  View& view = *owned;
  view.shell = this;
  view.label = spec.label;
  view.address = std::string(host::kLinuxAssetOrigin) + "/" + spec.page;
  const std::string background = host::page_background(spec.page).hex();
  gdk_rgba_parse(&view.background, background.c_str());

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  view.window = GTK_WIDGET(window);
  gtk_window_set_title(window, spec.title ? spec.title->c_str() : "");
  gtk_window_set_decorated(window, spec.decorated);
  gtk_window_set_keep_above(window, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
  gtk_window_set_focus_on_map(window, spec.focused);
  const int width = static_cast<int>(spec.width);
  const int height = static_cast<int>(spec.height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_set_resizable(window, spec.resizable);
  if (!spec.resizable)
    view.size_request = std::make_pair(width, height);
  // The window itself wears the page's background while its view has not drawn a frame yet.
  GtkCssProvider* css = gtk_css_provider_new();
  const std::string rule = std::string("window { background-color: ") + background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(view.window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (spec.position) {
    gtk_window_move(window, static_cast<int>(spec.position->x), static_cast<int>(spec.position->y));
  } else {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  g_signal_connect(window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* closing = static_cast<View*>(data);
                     return closing->shell->on_close_request(*closing);
                   }),
                   &view);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* destroyed = static_cast<View*>(data);
                     destroyed->shell->forget(*destroyed);
                   }),
                   &view);

  views_.emplace(spec.label, std::move(owned));
  if (page == Page::Load)
    attach_view(view);
  // A new window maps at once, as it always has (a later map could take the focus from where the
  // user has gone meanwhile); its view paints the page's background until the page's first frame.
  if (spec.visible) {
    gtk_widget_show(view.window);
    if (spec.focused)
      gtk_window_present(window);
  }
  emit_here(std::nullopt,
            host::receive_script(host::event_message("window-created", {{"label", spec.label}})));
  return {};
}

namespace {

// The 4.1 interface hands a page's message over in this (deprecated) wrapper.
JSCValue* message_value(WebKitJavascriptResult* result) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_javascript_result_get_js_value(result);
#pragma GCC diagnostic pop
}

}  // namespace

void GtkShell::attach_view(View& view) {
  view.id = next_view_id_++;
  view.ready = false;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(
      content, "script-message-received::tarnwick",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        gchar* text = jsc_value_to_string(message_value(result));
        auto* posted_by = static_cast<View*>(data);
        posted_by->shell->on_view_message(*posted_by, text != nullptr ? text : "");
        g_free(text);
      }),
      &view);
  webkit_user_content_manager_register_script_message_handler(content, "tarnwick");
  // The page says here that it has restored its state and drawn it.
  g_signal_connect(
      content, "script-message-received::tarnwickReady",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        auto* ready = static_cast<View*>(data);
        ready->shell->on_view_ready(*ready);
      }),
      &view);
  webkit_user_content_manager_register_script_message_handler(content, "tarnwickReady");
  // Views that live at the same time share one web process.
  WebKitWebView* related = nullptr;
  for (auto& [label, other] : views_) {
    if (other.get() != &view && other->web_view != nullptr)
      related = other->web_view;
  }
  // (A related view brings its web context along; the two cannot both be given.)
  view.web_view = WEBKIT_WEB_VIEW(
      related != nullptr ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                        settings(), "user-content-manager", content, nullptr)
                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "settings",
                                        settings(), "user-content-manager", content, nullptr));
  g_object_unref(content);
  webkit_web_view_set_background_color(view.web_view, &view.background);
  if (view.size_request)
    gtk_widget_set_size_request(GTK_WIDGET(view.web_view), view.size_request->first,
                                view.size_request->second);

  g_signal_connect(view.web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* deciding = static_cast<View*>(data);
                     return deciding->shell->decide_policy(*deciding, decision, type);
                   }),
                   &view);
  g_signal_connect(view.web_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED)
                       return;
                     auto* loaded = static_cast<View*>(data);
                     const char* uri = webkit_web_view_get_uri(web_view);
                     loaded->shell->options_.log.write("[Shell] " + loaded->label + ": loaded " +
                                                       std::string(uri != nullptr ? uri : ""));
                   }),
                   &view);
  g_signal_connect(
      view.web_view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer data) {
        // The view's state lives natively, so a fresh page picks up where it was.
        auto* crashed = static_cast<View*>(data);
        crashed->shell->options_.log.write("[Shell] " + crashed->label +
                                           ": the web process ended; reloading");
        webkit_web_view_reload(web_view);
      }),
      &view);
  gtk_container_add(GTK_CONTAINER(view.window), GTK_WIDGET(view.web_view));
  webkit_web_view_load_uri(view.web_view, view.address.c_str());
  gtk_widget_show(GTK_WIDGET(view.web_view));
}

void GtkShell::release_view(View& view) {
  if (view.web_view == nullptr)
    return;
  disconnect_view(view);
  // Destroying the view ends its page; its web process ends with the last view it serves.
  gtk_widget_destroy(GTK_WIDGET(view.web_view));
  view.web_view = nullptr;
  view.ready = false;
  drop_unused_context();
}

void GtkShell::drop_unused_context() {
  // With the last view goes the context, and the network process it keeps; the next view
  // makes both again.
  for (auto& [label, other] : views_) {
    if (other->web_view != nullptr)
      return;
  }
  if (web_context_ != nullptr) {
    g_object_unref(web_context_);
    web_context_ = nullptr;
  }
}

void GtkShell::release_later(View& view) {
  cancel_release(view);
  view.release_source = g_timeout_add(
      static_cast<guint>(host::kViewReleaseGrace.count()),
      +[](gpointer data) -> gboolean {
        auto* releasing = static_cast<View*>(data);
        releasing->release_source = 0;
        releasing->shell->release_view(*releasing);
        return G_SOURCE_REMOVE;
      },
      &view);
}

void GtkShell::cancel_release(View& view) {
  remove_source(view.release_source);
}

void GtkShell::disconnect_view(View& view) {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view.web_view),
                                       &view);
  g_signal_handlers_disconnect_by_data(view.web_view, &view);
  remove_source(view.ready_timeout);
}

void GtkShell::wait_until_ready(View& view) {
  if (view.ready) {
    map_now(view);
    return;
  }
  if (view.ready_timeout != 0)
    return;
  // A page that does not say it is ready (a script that failed) must not keep its window away.
  view.ready_timeout = g_timeout_add(
      kReadyTimeoutMs,
      +[](gpointer data) -> gboolean {
        auto* late = static_cast<View*>(data);
        late->ready_timeout = 0;
        late->shell->options_.log.write("[Shell] " + late->label +
                                        ": the page did not say it was ready; showing it");
        late->shell->on_view_ready(*late);
        return G_SOURCE_REMOVE;
      },
      &view);
}

void GtkShell::on_view_ready(View& view) {
  view.ready = true;
  remove_source(view.ready_timeout);
  map_now(view);
}

void GtkShell::map_now(View& view) {
  if (!view.show_pending)
    return;
  view.show_pending = false;
  if (auto at = std::exchange(view.hidden_at, std::nullopt))
    gtk_window_move(GTK_WINDOW(view.window), at->first, at->second);
  gtk_widget_show(view.window);
  if (std::exchange(view.focus_pending, false))
    present(view);
}

void GtkShell::present(View& view) {
  GdkWindow* native = gtk_widget_get_window(view.window);
  // A request stamped with the server's current time, so the window manager's focus-stealing
  // prevention does not take it for a stale one.
  const guint32 now = native != nullptr && GDK_IS_X11_WINDOW(native)
                          ? gdk_x11_get_server_time(native)
                          : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(view.window), now);
}

void GtkShell::forget(View& view) {
  cancel_release(view);
  if (view.web_view != nullptr)
    disconnect_view(view);
  // The view goes with its window (a child is destroyed before its parent's "destroy" ends).
  view.web_view = nullptr;
  const auto found = views_.find(view.label);
  if (found != views_.end() && found->second.get() == &view)
    views_.erase(found);
  drop_unused_context();
}

bool GtkShell::on_close_request(View& view) {
  // Returning true keeps the window: the handler hid it instead.
  return close_handler_ && !close_handler_(view.label);
}

void GtkShell::load_declared_page() {
  post_later([this] {
    View* view = find(declared_label_);
    if (view != nullptr && view->web_view == nullptr && gtk_widget_get_visible(view->window))
      attach_view(*view);
  });
}

Result<void> GtkShell::show_window(std::string_view label) {
  return main_.run([&]() -> Result<void> {
    Result<View*> found = existing(label);
    if (!found)
      return fail(found.error());
    View& view = *found.value();
    if (gtk_widget_get_visible(view.window))
      return {};
    cancel_release(view);
    // The window maps once its page has drawn what it keeps, so it never shows an empty page.
    if (view.web_view == nullptr)
      attach_view(view);
    view.show_pending = true;
    wait_until_ready(view);
    return {};
  });
}

Result<void> GtkShell::hide_window(std::string_view label) {
  return main_.run([&]() -> Result<void> {
    Result<View*> found = existing(label);
    if (!found)
      return fail(found.error());
    View& view = *found.value();
    if (gtk_widget_get_visible(view.window)) {
      int x = 0;
      int y = 0;
      gtk_window_get_position(GTK_WINDOW(view.window), &x, &y);
      view.hidden_at = std::make_pair(x, y);
    }
    view.show_pending = false;
    view.focus_pending = false;
    gtk_widget_hide(view.window);
    // A hidden window costs no web process: its page comes back on the next show or prepare.
    // Released a moment later, so that a flow that hides a window and prepares it again right
    // away (each a call of its own) keeps the page it has.
    release_later(view);
    return {};
  });
}

Result<void> GtkShell::prepare_window(const host::WindowSpec& spec) {
  return main_.run([&]() -> Result<void> {
    View* view = find(spec.label);
    if (view == nullptr) {
      host::WindowSpec hidden = spec;
      hidden.visible = false;
      return create_window_here(hidden);
    }
    cancel_release(*view);
    if (view->web_view == nullptr)
      attach_view(*view);
    return {};
  });
}

Result<void> GtkShell::release_window(std::string_view label) {
  return main_.run([&]() -> Result<void> {
    View* view = find(label);
    if (view != nullptr && !view->show_pending && !gtk_widget_get_visible(view->window))
      release_view(*view);
    return {};
  });
}

Result<void> GtkShell::focus_window(std::string_view label) {
  return main_.run([&]() -> Result<void> {
    Result<View*> found = existing(label);
    if (!found)
      return fail(found.error());
    View& view = *found.value();
    // Presenting would map the window before its page is ready: it takes the focus as it maps.
    if (view.show_pending) {
      view.focus_pending = true;
      return {};
    }
    present(view);
    return {};
  });
}

Result<void> GtkShell::unminimize_window(std::string_view label) {
  return main_.run([&]() -> Result<void> {
    Result<View*> view = existing(label);
    if (!view)
      return fail(view.error());
    gtk_window_deiconify(GTK_WINDOW(view.value()->window));
    return {};
  });
}

Result<void> GtkShell::move_window(std::string_view label, std::int32_t x, std::int32_t y) {
  return main_.run([&]() -> Result<void> {
    Result<View*> view = existing(label);
    if (!view)
      return fail(view.error());
    // GTK places windows in logical pixels.
    const int scale = std::max(1, gtk_widget_get_scale_factor(view.value()->window));
    gtk_window_move(GTK_WINDOW(view.value()->window), x / scale, y / scale);
    view.value()->hidden_at.reset();
    return {};
  });
}

Result<void> GtkShell::set_always_on_top(std::string_view label, bool on_top) {
  return main_.run([&]() -> Result<void> {
    Result<View*> view = existing(label);
    if (!view)
      return fail(view.error());
    gtk_window_set_keep_above(GTK_WINDOW(view.value()->window), on_top);
    return {};
  });
}

Result<void> GtkShell::emit(std::string_view event, const Json& payload) {
  deliver(std::nullopt, host::receive_script(host::event_message(event, payload)));
  return {};
}

Result<void> GtkShell::emit_to(std::string_view label, std::string_view event,
                               const Json& payload) {
  deliver(std::string(label), host::receive_script(host::event_message(event, payload)));
  return {};
}

void GtkShell::deliver(std::optional<std::string> label, std::string script) {
  // A flow does not wait for a busy main loop (a page being made) to pass its events on; queued,
  // they keep their order with the calls that come after them.
  if (main_.is_current()) {
    emit_here(label, script);
  } else {
    post_later(
        [this, label = std::move(label), script = std::move(script)] { emit_here(label, script); });
  }
}

void GtkShell::post_later(std::function<void()> work) {
  MainThread::post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
    // Both this and the shell's end run on the main thread, so the shell cannot go meanwhile.
    if (!alive.expired())
      work();
  });
}

void GtkShell::emit_here(const std::optional<std::string>& label, const std::string& script) {
  for (auto& [name, view] : views_) {
    if (label && name != *label)
      continue;
    if (view->web_view == nullptr)
      continue;  // a released page reads what it needs when it is loaded again
    webkit_web_view_evaluate_javascript(view->web_view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void GtkShell::on_view_message(View& view, const std::string& message) {
  const char* uri = webkit_web_view_get_uri(view.web_view);
  const host::ViewSource source{view.label, uri != nullptr ? uri : ""};
  host::handle_view_message(
      options_.dispatcher, host::kLinuxAssetOrigin, source, message,
      [this, id = view.id](std::string answer) {
        if (main_.is_current()) {
          answer_view(id, answer);
        } else {
          post_later([this, id, answer = std::move(answer)] { answer_view(id, answer); });
        }
      });
}

void GtkShell::answer_view(std::uint64_t view_id, const std::string& message) {
  // The view may have gone (a closed popup) while its command ran: the answer is dropped.
  for (auto& [label, view] : views_) {
    if (view->id != view_id || view->web_view == nullptr)
      continue;
    const std::string script = host::receive_script(message);
    webkit_web_view_evaluate_javascript(view->web_view, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return;
  }
}

bool GtkShell::decide_policy(View& view, WebKitPolicyDecision* decision, int type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;  // responses: WebKit's own handling
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri_text != nullptr ? uri_text : "";

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No view opens a window; a clicked "_blank" link may go to the system's handler.
    host::refuse_new_window(options_.dispatcher, options_.log, view.label, address,
                            webkit_navigation_action_get_navigation_type(action) ==
                                WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (host::allow_navigation(options_.log, host::kLinuxAssetOrigin, view.label, address)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return true;
}

void GtkShell::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const host::AssetResponse answer =
      host::serve_address(options_.assets, host::kLinuxAssetOrigin, uri != nullptr ? uri : "",
                          content_security_policy_);

  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  const std::string_view type = answer.header("Content-Type");
  webkit_uri_scheme_response_set_content_type(response,
                                              std::string(type.substr(0, type.find(';'))).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const host::Header& header : answer.headers)
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

std::optional<host::Image> GtkShell::load_image(const std::string& path) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  std::optional<host::Image> image = to_image(pixbuf);
  if (pixbuf != nullptr)
    g_object_unref(pixbuf);
  return image;
}

std::optional<host::Image> GtkShell::default_window_icon() {
  return to_image(window_icon_);
}

std::string GtkShell::tray_icon(const host::Image& image) {
  Result<std::string> written = write_tray_image(image, identifier_);
  if (written)
    return std::move(written).value();
  options_.log.write("[Shell] tray: " + written.error());
  // A tray image without pixels still leaves the application icon to write.
  if (const std::optional<host::Image> icon = to_image(window_icon_)) {
    written = write_tray_image(*icon, identifier_);
    if (written)
      return std::move(written).value();
  }
  // Nothing can be written (a full disk, a runtime folder that is not ours): the program still
  // starts, with its icon from the desktop's theme where it is installed, else the theme's
  // generic program icon.
  const char* name = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), identifier_.c_str())
                         ? identifier_.c_str()
                         : "application-x-executable";
  options_.log.write(std::string("[Shell] tray: using the theme's icon \"") + name + "\"");
  return name;
}

Result<void> GtkShell::create_tray(host::TraySpec spec) {
  return main_.run([&]() -> Result<void> {
    if (tray_)
      return fail("the tray icon exists already");
    const std::string icon = tray_icon(spec.image);

    auto tray = std::make_unique<Tray>();
    tray->on_menu = std::move(spec.on_menu);
    tray->menu = gtk_menu_new();
    for (const host::MenuEntry& entry : spec.menu) {
      GtkWidget* item = entry.separator ? gtk_separator_menu_item_new()
                                        : gtk_menu_item_new_with_label(entry.text.c_str());
      gtk_widget_set_sensitive(item, entry.enabled);
      if (!entry.separator) {
        tray->ids.push_back(std::make_unique<std::string>(entry.id));
        g_object_set_data(G_OBJECT(item), "tarnwick-tray", tray.get());
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                           auto* owner = static_cast<Tray*>(
                               g_object_get_data(G_OBJECT(chosen), "tarnwick-tray"));
                           if (owner->on_menu)
                             owner->on_menu(*static_cast<std::string*>(data));
                         }),
                         tray->ids.back().get());
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), item);
    }
    gtk_widget_show_all(tray->menu);

    // The indicator's menu opens on a left click as on a right click: that is how tray hosts
    // treat an item that offers only a menu.
    // The indicator and its menu each reach the session bus asynchronously. When the indicator's
    // connection came first, now and then it asked the tray host before its menu was on the bus
    // and never registered at all (about one start in twenty). With the connection already
    // open, both continue in the order they were made and the menu is always there first.
    tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    tray->indicator =
        app_indicator_new(identifier_.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (tray->indicator == nullptr)
      return fail("cannot create the tray icon");
    app_indicator_set_icon_full(tray->indicator, icon.c_str(), product_name_.c_str());
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray_ = std::move(tray);
    return {};
  });
}

Result<void> GtkShell::open_with_default_handler(std::string_view address) {
  const std::string uri(address);
  return main_.run([&]() -> Result<void> {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
      return fail(gerror_text(error, "no application opens this address"));
    return {};
  });
}

}  // namespace tarnwick::linux_desktop
