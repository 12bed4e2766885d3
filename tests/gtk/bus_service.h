#pragma once

#include <thread>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusInterfaceVTable GDBusInterfaceVTable;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace tarnwick::linux_desktop {

// A desktop service of the test's own on the session bus named by DBUS_SESSION_BUS_ADDRESS: one
// interface at one path under a well-known name, its calls answered on a thread of its own.
// The owner offers it once its own members are in place and withdraws it before they go, so no
// call finds them missing.
class BusService {
 public:
  BusService();
  ~BusService();
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool ready() const { return connection_ != nullptr; }
  GDBusConnection* connection() const { return connection_; }

  // Registers the interface described by `xml` at `path`, calls going to `vtable` with `owner`,
  // takes `name` and starts answering.
  void offer(const char* xml, const char* path, const char* name,
             const GDBusInterfaceVTable& vtable, void* owner);
  // Stops answering and gives the path and name back.
  void withdraw();

 private:
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  unsigned owner_id_ = 0;
  unsigned object_id_ = 0;
  std::thread thread_;
};

}  // namespace tarnwick::linux_desktop
