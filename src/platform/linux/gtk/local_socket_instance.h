#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "host/single_instance.h"

namespace tarnwick::linux_desktop {

// The user's one copy on Linux, for one data folder (the folder of the settings file): a lock file
// "instance.lock" there (flock), held for the whole run, and a Unix socket "instance.socket"
// beside it. Holding the lock is the claim; the kernel drops it with its holder, so a crashed copy
// blocks no start and its socket is replaced. The folder, not the display or the runtime folder,
// is what two copies would fight over: starts on ":0" and "unix:0", or with and without
// $XDG_RUNTIME_DIR, meet here. Both are reached through the folder's descriptor
// (/proc/self/fd/N/...), so a folder of any length takes a socket.
//
// A later start connects and writes its request, "show\n" or "quit\n", then ends without waiting
// for an answer (a "quit" start then watches the lock until it is free). The running copy takes
// requests on the GLib main loop (the default main context), only from its own user (the peer's
// credentials) and only those exact lines; anything else is logged and dropped. A start that does
// not send its line within two seconds is dropped, eight are read at a time (the others wait in
// the backlog), and a socket that cannot take a connection (no descriptor left) is left alone for
// a quarter second (host::PendingStarts).
class LocalSocketInstance final : public host::SingleInstance {
 public:
  struct Options {
    // The data folder (store_folder), made here when missing; or why there is none.
    Result<std::filesystem::path> folder;
    LineLog& log;
    Clock& clock;
    // How long a later start keeps trying to reach a copy that holds the lock but has no socket
    // yet (it is between the two steps of its own claim).
    Millis reach_within = Millis(2000);
  };

  explicit LocalSocketInstance(Options options);
  ~LocalSocketInstance() override;
  LocalSocketInstance(const LocalSocketInstance&) = delete;
  LocalSocketInstance& operator=(const LocalSocketInstance&) = delete;

  Result<host::InstanceClaim> claim(host::InstanceRequest request) override;
  void on_request(RequestHandler on_request) override;
  Result<bool> other_copy_holds_claim() override;

  std::filesystem::path socket_path() const;
  std::filesystem::path lock_path() const;

  struct Request;

 private:
  Result<void> listen();
  void accept_requests();
  // Watches the socket only while a connection may be taken (a backlog left unread keeps it
  // readable, and a watch on it would wake the loop at once, forever), and times the next change.
  void rearm();
  void drop_overdue();
  // Answers a complete (or ended) request and forgets it.
  void judge(Request& request);
  void forget(Request& request);

  Options options_;
  host::PendingStarts pending_;
  int folder_fd_ = -1;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  unsigned timer_ = 0;
  RequestHandler on_request_;
  std::vector<std::unique_ptr<Request>> requests_;
};

}  // namespace tarnwick::linux_desktop
