#include "bus_service.h"

#include <gio/gio.h>

namespace tarnwick::linux_desktop {

namespace {

// A connection of its own: the process's shared one would stay with the bus of an earlier test.
GDBusConnection* connect_session_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr)
    return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

}  // namespace

BusService::BusService() : connection_(connect_session_bus()) {}

BusService::~BusService() {
  withdraw();
  if (connection_ != nullptr)
    g_object_unref(connection_);
}

void BusService::offer(const char* xml, const char* path, const char* name,
                       const GDBusInterfaceVTable& vtable, void* owner) {
  if (connection_ == nullptr)
    return;
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  g_main_context_push_thread_default(context_);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  object_id_ = g_dbus_connection_register_object(connection_, path, node->interfaces[0], &vtable,
                                                 owner, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  owner_id_ = g_bus_own_name_on_connection(connection_, name, G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                           nullptr, nullptr, nullptr);
  g_main_context_pop_thread_default(context_);
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
}

void BusService::withdraw() {
  if (loop_ == nullptr)
    return;
  // Quit from inside the loop: a quit that came before the loop ran would be lost.
  g_main_context_invoke(
      context_,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_bus_unown_name(owner_id_);
  g_dbus_connection_unregister_object(connection_, object_id_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
  loop_ = nullptr;
  context_ = nullptr;
}

}  // namespace tarnwick::linux_desktop
