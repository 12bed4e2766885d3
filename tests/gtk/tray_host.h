#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bus_service.h"

namespace tarnwick::linux_desktop {

// What a desktop's tray does on the session bus, for the tests: it owns
// org.kde.StatusNotifierWatcher, takes the items' registrations, and reads and clicks an item's
// menu through com.canonical.dbusmenu, as a panel does when the user opens it.
class TrayHost {
 public:
  struct Item {
    std::string bus_name;
    std::string path;
  };
  struct MenuEntry {
    int id = 0;
    std::string label;
    bool separator = false;
    bool enabled = true;
  };

  // Connects to the session bus named by DBUS_SESSION_BUS_ADDRESS and takes the watcher's name.
  TrayHost();
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

  bool ready() const { return bus_.ready(); }
  // The first item that registers, waiting up to `seconds`.
  std::optional<Item> wait_for_item(int seconds);
  // The item's menu, top level, as a panel shows it: entries the item hides are left out.
  std::vector<MenuEntry> menu(const Item& item);
  // The icon theme name the item asks the host to show ("" when it gives a file or pixels only).
  std::string icon_name(const Item& item);
  // Clicks one entry of the item's menu.
  bool click(const Item& item, int id);

 private:
  void register_item(const std::string& sender, const std::string& service);
  // One text property of the item (its menu's path, its icon's name).
  std::string text_property(const Item& item, const char* name);

  BusService bus_;
  std::mutex mutex_;
  std::condition_variable registered_;
  std::vector<Item> items_;
};

}  // namespace tarnwick::linux_desktop
