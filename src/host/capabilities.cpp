#include "host/capabilities.h"

namespace tarnwick::host {

bool Capability::applies_to(std::string_view window) const {
  return window_pattern == "*" || window_pattern == window;
}

bool Capability::allows(std::string_view service, std::string_view operation) const {
  const auto found = services.find(service);
  return found != services.end() && found->second.contains(std::string(operation));
}

const Capability& default_capability() {
  static const Capability capability{
      "*",
      {
          {"app",
           {"version", "name", "identifier", "bundle_type", "shell_version", "listen", "unlisten"}},
          {"autostart", {"enable", "disable", "is_enabled"}},
          {"clipboard", {"read_text", "write_text"}},
          {"event", {"emit", "emit_to", "listen", "unlisten"}},
          {"global_shortcut", {"register", "unregister", "unregister_all", "is_registered"}},
          {"store",
           {"load", "get_store", "get", "set", "has", "delete", "clear", "reset", "keys", "values",
            "entries", "length", "reload", "save"}},
          {"notification",
           {"notify", "show", "is_permission_granted", "request_permission", "permission_state",
            "create_channel", "delete_channel", "list_channels", "get_pending", "get_active",
            "remove_active", "cancel", "register_action_types", "register_listener",
            "remove_listener"}},
          {"opener", {"open_url"}},
          {"window",
           {"position",
            "inner_position",
            "outer_position",
            "size",
            "inner_size",
            "outer_size",
            "current_monitor",
            "primary_monitor",
            "available_monitors",
            "monitor_from_point",
            "cursor_position",
            "scale_factor",
            "title",
            "theme",
            "is_fullscreen",
            "is_minimized",
            "is_maximized",
            "is_focused",
            "is_decorated",
            "is_resizable",
            "is_maximizable",
            "is_minimizable",
            "is_closable",
            "is_visible",
            "is_enabled",
            "is_always_on_top",
            "show",
            "hide",
            "close",
            "center",
            "set_focus",
            "create",
            "internal_toggle_maximize"}},
          {"webview", {"list", "position", "size", "toggle_devtools"}},
          {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
          {"menu",
           {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
            "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
            "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon"}},
          {"path",
           {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
            "is_absolute"}},
          {"resources", {"close"}},
          {"tray",
           {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
            "set_visible", "set_temp_dir_path", "set_icon_as_template",
            "set_show_menu_on_left_click"}},
      }};
  return capability;
}

}  // namespace tarnwick::host
