/*
 * Answers desktop notification calls on the session bus and records their texts for a test to
 * compare. The constructor offers the interface with this object as the callback's data, so each
 * method call arrives in answer, which passes a Notify's summary and body to keep and returns the
 * id it gets. A test reads the list through received, under the same mutex, so the two may run on
 * different threads.
 */
#include "notification_server.h"

#include <gio/gio.h>

namespace tarnwick::linux_desktop {

namespace {

constexpr const char* kServerXml = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

void answer(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* server = static_cast<NotificationServer*>(data);
  if (g_strcmp0(method, "Notify") == 0) {
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    // Arguments count from 0, so 3 and 4 are the fourth and fifth. "&s" lends pointers into
    // parameters; the Notification made below copies the texts.
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    const unsigned id = server->keep({summary, body});
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (g_strcmp0(method, "GetCapabilities") == 0) {
    const gchar* capabilities[] = {"body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
  } else if (g_strcmp0(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "tarnwick-tests", "Tarnwick", "1", "1.2"));
  } else {
    // CloseNotification comes here: it has no output, so the reply is empty, and the kept list
    // stays as it is.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

}  // namespace

NotificationServer::NotificationServer() {
  static const GDBusInterfaceVTable vtable = {answer, nullptr, nullptr, {}};
  bus_.offer(kServerXml, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", vtable,
             this);
}

NotificationServer::~NotificationServer() {
  // Members are destroyed in reverse order, received_ and mutex_ before bus_, so the withdrawal
  // comes first, while a late call would still find them.
  bus_.withdraw();
}

unsigned NotificationServer::keep(Notification notification) {
  std::lock_guard lock(mutex_);
  received_.push_back(std::move(notification));
  // The id is the new length: 1 for the first notification, 2 for the second.
  return static_cast<unsigned>(received_.size());
}

std::vector<NotificationServer::Notification> NotificationServer::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace tarnwick::linux_desktop
