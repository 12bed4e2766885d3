#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tarnwick::linux_desktop {

// A private D-Bus session bus for one test program, and the services started on it; all ended
// when the object goes. The program's own environment then names this bus (and HOME, XDG folders
// under `home`), so the libraries under test find it.
class SessionBus {
 public:
  // Starts dbus-daemon; absent, with the reason, when it cannot.
  static std::unique_ptr<SessionBus> start(const std::string& home, std::string& reason);
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  ~SessionBus();

  const std::string& address() const { return address_; }

  // Starts a program with the bus, HOME and the XDG folders in its environment (plus `extra`),
  // `input` on its standard input and its standard output to `output_fd` (-1: discarded). Answers
  // its pid, or -1. The program is ended with the bus unless `release`d first.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& input = "",
              const std::vector<std::string>& extra = {}, int output_fd = -1);
  // Leaves the program to the caller (who has waited for it).
  void release(pid_t pid);
  // Waits until a name has an owner on the bus.
  bool wait_for_name(const std::string& name, std::chrono::milliseconds limit);

 private:
  SessionBus(std::string address, pid_t daemon, std::string home);
  std::string address_;
  std::string home_;
  std::vector<pid_t> children_;
};

}  // namespace tarnwick::linux_desktop
