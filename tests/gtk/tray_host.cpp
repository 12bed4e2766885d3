#include "tray_host.h"

#include <gio/gio.h>

#include <chrono>

namespace tarnwick::linux_desktop {

namespace {

constexpr const char* kWatcherXml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)";

GVariant* call(GDBusConnection* connection, const std::string& name, const std::string& path,
               const char* interface, const char* method, GVariant* args, const char* type) {
  return g_dbus_connection_call_sync(connection, name.c_str(), path.c_str(), interface, method,
                                     args, type != nullptr ? G_VARIANT_TYPE(type) : nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

}  // namespace

TrayHost::TrayHost() {
  static const GDBusInterfaceVTable vtable = {
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0)
          static_cast<TrayHost*>(data)->register_item(sender, service);
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
         GError**, gpointer data) -> GVariant* {
        auto* host = static_cast<TrayHost*>(data);
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
          return g_variant_new_boolean(TRUE);
        if (g_strcmp0(property, "ProtocolVersion") == 0)
          return g_variant_new_int32(0);
        GVariantBuilder names;
        g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
        std::lock_guard lock(host->mutex_);
        for (const Item& item : host->items_)
          g_variant_builder_add(&names, "s", (item.bus_name + item.path).c_str());
        return g_variant_builder_end(&names);
      },
      nullptr,
      {}};
  bus_.offer(kWatcherXml, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vtable, this);
}

TrayHost::~TrayHost() {
  bus_.withdraw();
}

void TrayHost::register_item(const std::string& sender, const std::string& service) {
  // An item names either its object path (on the caller's connection) or a bus name.
  Item item{sender, service};
  if (!service.starts_with("/"))
    item = Item{service, "/StatusNotifierItem"};
  {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
  }
  registered_.notify_all();
}

std::optional<TrayHost::Item> TrayHost::wait_for_item(int seconds) {
  std::unique_lock lock(mutex_);
  if (!registered_.wait_for(lock, std::chrono::seconds(seconds), [&] { return !items_.empty(); }))
    return std::nullopt;
  return items_.front();
}

std::string TrayHost::text_property(const Item& item, const char* name) {
  GVariant* reply =
      call(bus_.connection(), item.bus_name, item.path, "org.freedesktop.DBus.Properties", "Get",
           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)");
  if (reply == nullptr)
    return {};
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

std::string TrayHost::icon_name(const Item& item) {
  return text_property(item, "IconName");
}

std::vector<TrayHost::MenuEntry> TrayHost::menu(const Item& item) {
  std::vector<MenuEntry> entries;
  const std::string path = text_property(item, "Menu");
  if (path.empty())
    return entries;
  GVariant* reply =
      call(bus_.connection(), item.bus_name, path, "com.canonical.dbusmenu", "GetLayout",
           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  if (reply == nullptr)
    return entries;
  GVariant* layout = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    MenuEntry entry;
    GVariant* properties = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &entry.id, &properties, nullptr);
    const gchar* text = nullptr;
    if (g_variant_lookup(properties, "label", "&s", &text))
      entry.label = text;
    if (g_variant_lookup(properties, "type", "&s", &text))
      entry.separator = g_strcmp0(text, "separator") == 0;
    gboolean enabled = TRUE;
    if (g_variant_lookup(properties, "enabled", "b", &enabled))
      entry.enabled = enabled;
    gboolean visible = TRUE;
    g_variant_lookup(properties, "visible", "b", &visible);
    if (visible)
      entries.push_back(entry);
    g_variant_unref(properties);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

bool TrayHost::click(const Item& item, int id) {
  const std::string path = text_property(item, "Menu");
  GVariant* reply =
      call(bus_.connection(), item.bus_name, path, "com.canonical.dbusmenu", "Event",
           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
  if (reply == nullptr)
    return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace tarnwick::linux_desktop
