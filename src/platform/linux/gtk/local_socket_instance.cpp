#include "platform/linux/gtk/local_socket_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarnwick::linux_desktop {

namespace fs = std::filesystem;

namespace {

// More than any request: a peer that sends more without a line end is refused.
constexpr std::size_t kRequestLimit = 64;
constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";

Error system_failure(const std::string& what, int error = errno) {
  return fail(what + ": " + std::strerror(error));
}

// The socket's address through the folder's descriptor: short whatever the folder's path.
sockaddr_un socket_address(int folder_fd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder_fd,
                kSocketName);
  return address;
}

// One request to the running copy; fails when nothing listens there (yet).
Result<void> send_request(int folder_fd, const fs::path& shown_as, host::InstanceRequest request) {
  const std::string_view line = host::request_line(request);
  const sockaddr_un address = socket_address(folder_fd);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return system_failure("socket");
  Result<void> sent;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    sent = system_failure("cannot connect to " + shown_as.string());
  } else if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) !=
             static_cast<ssize_t>(line.size())) {
    sent = system_failure("cannot send to " + shown_as.string());
  }
  close(fd);
  return sent;
}

}  // namespace

// A connection of a later start, read on the main loop until its line is complete.
struct LocalSocketInstance::Request {
  LocalSocketInstance* owner = nullptr;
  int fd = -1;
  unsigned watch = 0;
  std::string text;
};

LocalSocketInstance::LocalSocketInstance(Options options)
    : options_(std::move(options)), pending_(options_.clock) {}

LocalSocketInstance::~LocalSocketInstance() {
  for (const std::unique_ptr<Request>& request : requests_) {
    g_source_remove(request->watch);
    close(request->fd);
  }
  if (watch_ != 0)
    g_source_remove(watch_);
  if (timer_ != 0)
    g_source_remove(timer_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlinkat(folder_fd_, kSocketName, 0);
  }
  if (lock_fd_ >= 0)
    close(lock_fd_);
  if (folder_fd_ >= 0)
    close(folder_fd_);
}

fs::path LocalSocketInstance::socket_path() const {
  return options_.folder.value() / kSocketName;
}

fs::path LocalSocketInstance::lock_path() const {
  return options_.folder.value() / kLockName;
}

Result<host::InstanceClaim> LocalSocketInstance::claim(host::InstanceRequest request) {
  if (!options_.folder)
    return Error{options_.folder.error()};
  const fs::path& folder = options_.folder.value();
  // The store makes the folder on its first save; the lock needs it before.
  std::error_code made;
  fs::create_directories(folder.parent_path(), made);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return system_failure("cannot make " + folder.string());
  folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0)
    return system_failure("cannot open " + folder.string());
  const int fd = openat(folder_fd_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return system_failure("cannot open " + lock_path().string());
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK)
      return system_failure("cannot lock " + lock_path().string(), error);
    return host::hand_over(options_.clock, options_.reach_within, [this, request] {
      return send_request(folder_fd_, socket_path(), request);
    });
  }
  lock_fd_ = fd;
  if (Result<void> listening = listen(); !listening) {
    // A lock without a socket would turn every later start away unanswered.
    close(lock_fd_);
    lock_fd_ = -1;
    return Error{listening.error()};
  }
  return host::InstanceClaim{host::InstanceRole::First, ""};
}

Result<void> LocalSocketInstance::listen() {
  const sockaddr_un address = socket_address(folder_fd_);
  // What a crashed copy left behind; the lock says nobody uses it.
  unlinkat(folder_fd_, kSocketName, 0);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return system_failure("socket");
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 32) != 0) {
    const Error failed = system_failure("cannot listen on " + socket_path().string());
    close(fd);
    return failed;
  }
  listen_fd_ = fd;
  return {};
}

void LocalSocketInstance::on_request(RequestHandler on_request) {
  if (listen_fd_ < 0)
    return;
  const bool first = !on_request_;
  on_request_ = std::move(on_request);
  // Starts that came earlier wait in the socket's backlog and are served from here on.
  if (first)
    rearm();
}

void LocalSocketInstance::rearm() {
  const bool may_accept = pending_.may_accept();
  if (may_accept && watch_ == 0) {
    watch_ = g_unix_fd_add(
        listen_fd_, G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
          static_cast<LocalSocketInstance*>(self)->accept_requests();
          return G_SOURCE_CONTINUE;
        },
        this);
  } else if (!may_accept && watch_ != 0) {
    g_source_remove(watch_);
    watch_ = 0;
  }
  if (timer_ != 0)
    g_source_remove(timer_);
  timer_ = 0;
  if (const std::optional<Millis> change = pending_.next_change()) {
    timer_ = g_timeout_add(
        static_cast<guint>(change->count()),
        [](gpointer self) -> gboolean {
          auto& instance = *static_cast<LocalSocketInstance*>(self);
          instance.timer_ = 0;
          instance.drop_overdue();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void LocalSocketInstance::accept_requests() {
  while (pending_.may_accept()) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED)
        continue;
      if (error == EAGAIN || error == EWOULDBLOCK)
        break;
      if (pending_.failed_to_accept())
        options_.log.write(host::cannot_take_requests(std::strerror(error)));
      // Out of descriptors, mostly: the connection stays in the backlog, and the socket readable.
      break;
    }
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      options_.log.write("[Instance] Refused a request from another user");
      close(fd);
      continue;
    }
    pending_.connected(fd);
    auto request =
        std::make_unique<Request>(Request{.owner = this, .fd = fd, .watch = 0, .text = {}});
    request->watch = g_unix_fd_add(
        fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint fd, GIOCondition, gpointer data) -> gboolean {
          auto& request = *static_cast<Request*>(data);
          char buffer[kRequestLimit];
          const ssize_t got = read(fd, buffer, sizeof buffer);
          if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return G_SOURCE_CONTINUE;
          if (got > 0)
            request.text.append(buffer, static_cast<std::size_t>(got));
          const bool complete = request.text.find('\n') != std::string::npos;
          if (got > 0 && !complete && request.text.size() <= kRequestLimit)
            return G_SOURCE_CONTINUE;
          request.owner->judge(request);
          return G_SOURCE_REMOVE;
        },
        request.get());
    requests_.push_back(std::move(request));
  }
  rearm();
}

void LocalSocketInstance::drop_overdue() {
  for (const int fd : pending_.overdue()) {
    const auto found =
        std::find_if(requests_.begin(), requests_.end(),
                     [fd](const std::unique_ptr<Request>& request) { return request->fd == fd; });
    if (found == requests_.end())
      continue;
    options_.log.write(host::dropped_silent_start((*found)->text.size()));
    g_source_remove((*found)->watch);
    forget(**found);
  }
  // The slots freed, or the rest ended: the backlog's turn.
  accept_requests();
}

void LocalSocketInstance::forget(Request& request) {
  pending_.done(request.fd);
  close(request.fd);
  std::erase_if(requests_, [&request](const std::unique_ptr<Request>& open) {
    return open.get() == &request;
  });
}

void LocalSocketInstance::judge(Request& request) {
  const std::optional<host::InstanceRequest> asked = host::parse_request(request.text);
  const std::size_t length = request.text.size();
  // Its watch ends as the caller returns.
  forget(request);
  if (asked) {
    on_request_(*asked);
  } else {
    options_.log.write(host::refused_request(length));
  }
  // A slot freed.
  accept_requests();
}

Result<bool> LocalSocketInstance::other_copy_holds_claim() {
  if (!options_.folder)
    return Error{options_.folder.error()};
  const int fd = open(lock_path().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // No lock file: nobody can hold it.
    if (errno == ENOENT)
      return false;
    return system_failure("cannot open " + lock_path().string());
  }
  // Taken for a moment and let go at once: taken means nobody holds it.
  const bool taken = flock(fd, LOCK_EX | LOCK_NB) == 0;
  const int error = errno;
  close(fd);
  if (!taken && error != EWOULDBLOCK)
    return system_failure("cannot lock " + lock_path().string(), error);
  return !taken;
}

}  // namespace tarnwick::linux_desktop
