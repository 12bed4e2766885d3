#include "platform/linux/gtk/webkit_view_host.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "host/bridge.h"
#include "host/settings_window.h"
#include "host/view_rules.h"
#include "platform/linux/gtk/gtk_images.h"
#include "platform/linux/gtk/views_protocol.h"
#include "platform/linux/gtk/webkit_view.h"

namespace tarnwick::linux_desktop {
namespace {

// How long a window that was asked to show waits for its page to say it is ready.
constexpr guint kReadyTimeoutMs = 500;

// Whether the pages of two windows may run in one web process. The settings page paints its live
// log for every line the program writes, scrolling smoothly to it, all through a flow; sharing its
// process, the popup's words waited behind that painting for tens of milliseconds, and the popup
// could map with the frame it showed last. The flow's windows share a process of their own.
bool share_web_process(std::string_view label, std::string_view other) {
  return (label == host::kSettingsLabel) == (other == host::kSettingsLabel);
}

// Removes a main-loop source still waiting, and forgets its id.
void remove_source(guint& source) {
  if (source != 0) {
    g_source_remove(source);
    source = 0;
  }
}

// The 4.1 interface hands a page's message over in this (deprecated) wrapper.
JSCValue* message_value(WebKitJavascriptResult* result) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return webkit_javascript_result_get_js_value(result);
#pragma GCC diagnostic pop
}

}  // namespace

WebKitViewHost::WebKitViewHost(Options options)
    : options_(std::move(options)),
      log_([this](std::string_view line) { log(std::string(line)); }),
      views_(clock_) {
  // WebKit's memory pressure monitor reads /proc and the cgroup files byte by byte every five
  // seconds while the engine is loaded; the views here are small and short-lived.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  if (GdkPixbuf* icon = decode_png(options_.window_icon_png)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
}

WebKitViewHost::~WebKitViewHost() {
  while (!views_.empty()) {
    View& view = *views_.begin()->second;
    g_signal_handlers_disconnect_by_data(view.window, &view);
    GtkWidget* window = view.window;
    forget(view);
    gtk_widget_destroy(window);
  }
  if (web_context_ != nullptr)
    g_object_unref(web_context_);
  if (settings_ != nullptr)
    g_object_unref(settings_);
}

void WebKitViewHost::log(const std::string& line) {
  options_.send({{"ev", "log"}, {"line", line}});
}

void WebKitViewHost::handle(const Json& message) {
  const std::string op = message.value("op", "");
  if (op == "start") {
    content_security_policy_ = message.value("csp", "");
    return;
  }
  if (op == "create") {
    create(window_spec_from(message.value("spec", Json::object())), message.value("load", true));
    return;
  }
  if (op == "emit") {
    emit(message.contains("label") ? std::optional(message["label"].get<std::string>())
                                   : std::nullopt,
         message.value("script", ""));
    return;
  }
  if (op == "answer") {
    answer(message.value("view", std::uint64_t{0}), message.value("script", ""));
    return;
  }
  // The rest name a window the program knows; one this process has not made (it was closed
  // meanwhile) is passed over.
  View* view = views_.find(message.value("label", ""));
  if (view == nullptr)
    return;
  if (op == "show") {
    show(*view);
  } else if (op == "hide") {
    hide(*view);
  } else if (op == "prepare") {
    prepare(*view);
  } else if (op == "release") {
    release(*view);
  } else if (op == "focus") {
    focus(*view);
  } else if (op == "unminimize") {
    gtk_window_deiconify(GTK_WINDOW(view->window));
  } else if (op == "move") {
    move(*view, message.value("x", 0), message.value("y", 0));
  } else if (op == "keep_above") {
    gtk_window_set_keep_above(GTK_WINDOW(view->window), message.value("on", false));
  } else if (op == "destroy") {
    gtk_widget_destroy(view->window);
  } else if (op == "load_declared") {
    if (view->web_view == nullptr && gtk_widget_get_visible(view->window))
      attach_view(*view);
  }
}

void WebKitViewHost::create(const host::WindowSpec& spec, bool load) {
  Result<View*> added = views_.add(spec);
  if (!added)
    return;
  View& view = *added.value();
  view.host = this;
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

  g_signal_connect(
      window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        // The window stays: the program hides or destroys it, as its rule says.
        auto* closing = static_cast<View*>(data);
        closing->host->options_.send({{"ev", "close"}, {"label", closing->spec.label}});
        return TRUE;
      }),
      &view);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* destroyed = static_cast<View*>(data);
                     destroyed->host->forget(*destroyed);
                   }),
                   &view);

  if (load)
    attach_view(view);
  // A new window maps at once, as it always has (a later map could take the focus from where the
  // user has gone meanwhile); its view paints the page's background until the page's first frame.
  if (spec.visible) {
    gtk_widget_show(view.window);
    if (spec.focused)
      gtk_window_present(window);
  }
  emit(std::nullopt,
       host::receive_script(host::event_message("window-created", {{"label", spec.label}})));
}

void WebKitViewHost::attach_view(View& view) {
  view.has_page = true;
  view.id = next_view_id_++;
  view.ready = false;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(
      content, "script-message-received::tarnwick",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        gchar* text = jsc_value_to_string(message_value(result));
        auto* posted_by = static_cast<View*>(data);
        const char* uri = webkit_web_view_get_uri(posted_by->web_view);
        posted_by->host->options_.send({{"ev", "message"},
                                        {"label", posted_by->spec.label},
                                        {"view", posted_by->id},
                                        {"address", uri != nullptr ? uri : ""},
                                        {"text", text != nullptr ? text : ""}});
        g_free(text);
      }),
      &view);
  webkit_user_content_manager_register_script_message_handler(content, "tarnwick");
  // The page says here that it has restored its state and drawn it.
  g_signal_connect(
      content, "script-message-received::tarnwickReady",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer data) {
        auto* ready = static_cast<View*>(data);
        ready->host->on_view_ready(*ready);
      }),
      &view);
  webkit_user_content_manager_register_script_message_handler(content, "tarnwickReady");
  // Views that live at the same time share a web process, but for the settings page's.
  WebKitWebView* related = nullptr;
  for (auto& [label, other] : views_) {
    if (other.get() != &view && other->web_view != nullptr &&
        share_web_process(label, view.spec.label))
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

  if (!options_.developer_tools) {
    // Handled without a menu: the engine's own would offer reload, back and inspect.
    g_signal_connect(view.web_view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer) -> gboolean { return TRUE; }),
                     nullptr);
  }
  g_signal_connect(view.web_view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) -> gboolean {
                     auto* deciding = static_cast<View*>(data);
                     return deciding->host->decide_policy(*deciding, decision, type);
                   }),
                   &view);
  g_signal_connect(view.web_view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView* web_view, WebKitLoadEvent event, gpointer data) {
                     if (event != WEBKIT_LOAD_FINISHED)
                       return;
                     auto* loaded = static_cast<View*>(data);
                     const char* uri = webkit_web_view_get_uri(web_view);
                     loaded->host->log("[Shell] " + loaded->spec.label + ": loaded " +
                                       std::string(uri != nullptr ? uri : ""));
                   }),
                   &view);
  g_signal_connect(
      view.web_view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView* web_view, WebKitWebProcessTerminationReason, gpointer data) {
        // The view's state lives in the program, so a fresh page picks up where it was.
        auto* crashed = static_cast<View*>(data);
        crashed->host->log("[Shell] " + crashed->spec.label + ": the web process ended; reloading");
        webkit_web_view_reload(web_view);
      }),
      &view);
  gtk_container_add(GTK_CONTAINER(view.window), GTK_WIDGET(view.web_view));
  webkit_web_view_load_uri(view.web_view, view.address.c_str());
  gtk_widget_show(GTK_WIDGET(view.web_view));
}

void WebKitViewHost::release_view(View& view) {
  if (view.web_view == nullptr)
    return;
  disconnect_view(view);
  // Destroying the view ends its page; its web process ends with the last view it serves.
  gtk_widget_destroy(GTK_WIDGET(view.web_view));
  view.web_view = nullptr;
  view.has_page = false;
  view.ready = false;
  drop_unused_context();
}

void WebKitViewHost::drop_unused_context() {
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

void WebKitViewHost::release_later(View& view) {
  // Every hide gives the page the whole grace again.
  cancel_release(view);
  const std::optional<Millis> wait = views_.hide(view);
  if (!wait)
    return;
  view.release_source = g_timeout_add(
      static_cast<guint>(wait->count()),
      +[](gpointer data) -> gboolean {
        auto* releasing = static_cast<View*>(data);
        releasing->release_source = 0;
        if (releasing->release_fired())
          releasing->host->release_view(*releasing);
        return G_SOURCE_REMOVE;
      },
      &view);
}

void WebKitViewHost::cancel_release(View& view) {
  remove_source(view.release_source);
  view.keep();
}

void WebKitViewHost::disconnect_view(View& view) {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view.web_view),
                                       &view);
  g_signal_handlers_disconnect_by_data(view.web_view, &view);
  remove_source(view.ready_timeout);
}

void WebKitViewHost::wait_until_ready(View& view) {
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
        late->host->log("[Shell] " + late->spec.label +
                        ": the page did not say it was ready; showing it");
        late->host->on_view_ready(*late);
        return G_SOURCE_REMOVE;
      },
      &view);
}

void WebKitViewHost::on_view_ready(View& view) {
  view.ready = true;
  remove_source(view.ready_timeout);
  map_now(view);
}

void WebKitViewHost::map_now(View& view) {
  if (!view.show_pending)
    return;
  view.show_pending = false;
  if (auto at = std::exchange(view.hidden_at, std::nullopt))
    gtk_window_move(GTK_WINDOW(view.window), at->first, at->second);
  gtk_widget_show(view.window);
  if (std::exchange(view.focus_pending, false))
    present(view);
}

void WebKitViewHost::present(View& view) {
  GdkWindow* native = gtk_widget_get_window(view.window);
  // A request stamped with the server's current time, so the window manager's focus-stealing
  // prevention does not take it for a stale one.
  const guint32 now = native != nullptr && GDK_IS_X11_WINDOW(native)
                          ? gdk_x11_get_server_time(native)
                          : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(view.window), now);
}

void WebKitViewHost::forget(View& view) {
  remove_source(view.release_source);
  if (view.web_view != nullptr)
    disconnect_view(view);
  // The view goes with its window (a child is destroyed before its parent's "destroy" ends).
  view.web_view = nullptr;
  if (views_.find(view.spec.label) == &view)
    views_.erase(view.spec.label);
  drop_unused_context();
}

void WebKitViewHost::show(View& view) {
  if (gtk_widget_get_visible(view.window))
    return;
  cancel_release(view);
  // The window maps once its page has drawn what it keeps, so it never shows an empty page.
  if (view.web_view == nullptr)
    attach_view(view);
  view.show_pending = true;
  wait_until_ready(view);
}

void WebKitViewHost::hide(View& view) {
  if (gtk_widget_get_visible(view.window)) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(GTK_WINDOW(view.window), &x, &y);
    view.hidden_at = std::make_pair(x, y);
    // So that the window comes back there in a later views' process too.
    options_.send({{"ev", "hidden"}, {"label", view.spec.label}, {"x", x}, {"y", y}});
  }
  view.show_pending = false;
  view.focus_pending = false;
  gtk_widget_hide(view.window);
  // A hidden window costs no web process: its page comes back on the next show or prepare.
  // Released a moment later, so that a flow that hides a window and prepares it again right
  // away (each a call of its own) keeps the page it has.
  release_later(view);
}

void WebKitViewHost::prepare(View& view) {
  cancel_release(view);
  if (view.web_view == nullptr)
    attach_view(view);
}

void WebKitViewHost::release(View& view) {
  if (!view.show_pending && !gtk_widget_get_visible(view.window))
    release_view(view);
}

void WebKitViewHost::focus(View& view) {
  // Presenting would map the window before its page is ready: it takes the focus as it maps.
  if (view.show_pending) {
    view.focus_pending = true;
    return;
  }
  present(view);
}

void WebKitViewHost::move(View& view, int x, int y) {
  // Logical pixels, as GTK places windows and as the window was placed at its creation.
  gtk_window_move(GTK_WINDOW(view.window), x, y);
  view.hidden_at.reset();
}

}  // namespace tarnwick::linux_desktop
