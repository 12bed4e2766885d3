#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "host/single_instance.h"
#include "platform/linux/gtk/xdg_paths.h"

namespace tarnwick::linux_desktop {

// The folder where the user's copy keeps its lock and socket: $XDG_RUNTIME_DIR, or without one
// "<identifier>-<uid>" under $TMPDIR (else /tmp), made with mode 0700. Fails when that folder is
// a link, belongs to another user or lets others in.
Result<std::filesystem::path> instance_folder(const Environment& environment,
                                              std::string_view identifier);

// The stem of the lock's and the socket's names: the identifier and the X display ("host:1.0"
// and "host:1" are one display), so each display the user works on has its copy.
std::string instance_name(const Environment& environment, std::string_view identifier);

// The user's one copy on Linux: a lock file (flock) and a Unix socket beside it. Holding the
// lock is the claim; the kernel drops it with its holder, so a crashed copy blocks no start and
// its socket is replaced. A later start connects and writes its request, "show\n" or "quit\n",
// then ends without waiting for an answer (a "quit" start then watches the lock until it is free).
// The running copy takes requests on the GLib main loop (the default main context), only from its
// own user (the peer's credentials) and only those exact lines; anything else is logged and
// dropped.
class LocalSocketInstance final : public host::SingleInstance {
 public:
  struct Options {
    // Where the lock and the socket go (instance_folder), or why there is no such place.
    Result<std::filesystem::path> folder;
    std::string name;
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
  // Answers a complete (or ended) request and forgets it.
  void judge(Request& request);

  Options options_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  unsigned watch_ = 0;
  RequestHandler on_request_;
  std::vector<std::unique_ptr<Request>> requests_;
};

}  // namespace tarnwick::linux_desktop
