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
#include <cctype>
#include <cstring>
#include <memory>

namespace tarnwick::linux_desktop {

namespace fs = std::filesystem;

namespace {

// More than any request: a peer that sends more without a line end is refused.
constexpr std::size_t kRequestLimit = 64;

Error system_failure(const std::string& what, int error = errno) {
  return fail(what + ": " + std::strerror(error));
}

// A folder of this user's that nobody else may enter; a link is refused, as it could lead anywhere.
Result<void> check_private(const fs::path& folder) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0)
    return system_failure(folder.string());
  if (!S_ISDIR(info.st_mode))
    return fail(folder.string() + " is not a folder");
  if (info.st_uid != getuid())
    return fail(folder.string() + " belongs to another user");
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return fail(folder.string() + " is open to other users");
  return {};
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    return fail("the socket's path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// One request to the running copy; fails when nothing listens there (yet).
Result<void> send_request(const fs::path& path, host::InstanceRequest request) {
  const std::string_view line = host::request_line(request);
  Result<sockaddr_un> address = socket_address(path);
  if (!address)
    return Error{address.error()};
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return system_failure("socket");
  Result<void> sent;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) !=
      0) {
    sent = system_failure("cannot connect to " + path.string());
  } else if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) !=
             static_cast<ssize_t>(line.size())) {
    sent = system_failure("cannot send to " + path.string());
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

Result<fs::path> instance_folder(const Environment& environment, std::string_view identifier) {
  if (const std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
      runtime && fs::path(*runtime).is_absolute()) {
    if (Result<void> checked = check_private(*runtime); !checked)
      return Error{checked.error()};
    return fs::path(*runtime);
  }
  const std::optional<std::string> temporary = environment("TMPDIR");
  const fs::path root =
      temporary && fs::path(*temporary).is_absolute() ? fs::path(*temporary) : fs::path("/tmp");
  const fs::path folder = root / (std::string(identifier) + "-" + std::to_string(getuid()));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return system_failure("cannot make " + folder.string());
  if (Result<void> checked = check_private(folder); !checked)
    return Error{checked.error()};
  return folder;
}

std::string instance_name(const Environment& environment, std::string_view identifier) {
  std::string display = environment("DISPLAY").value_or("");
  if (const std::size_t colon = display.rfind(':'); colon != std::string::npos) {
    // The screen number names no other display.
    if (const std::size_t dot = display.find('.', colon); dot != std::string::npos)
      display.erase(dot);
  }
  std::replace_if(
      display.begin(), display.end(),
      [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return std::string(identifier) + "-display" + display;
}

LocalSocketInstance::LocalSocketInstance(Options options) : options_(std::move(options)) {}

LocalSocketInstance::~LocalSocketInstance() {
  for (const std::unique_ptr<Request>& request : requests_) {
    g_source_remove(request->watch);
    close(request->fd);
  }
  if (watch_ != 0)
    g_source_remove(watch_);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path().c_str());
  }
  if (lock_fd_ >= 0)
    close(lock_fd_);
}

fs::path LocalSocketInstance::socket_path() const {
  return options_.folder.value() / (options_.name + ".socket");
}

fs::path LocalSocketInstance::lock_path() const {
  return options_.folder.value() / (options_.name + ".lock");
}

Result<host::InstanceClaim> LocalSocketInstance::claim(host::InstanceRequest request) {
  if (!options_.folder)
    return Error{options_.folder.error()};
  const int fd = open(lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0)
    return system_failure("cannot open " + lock_path().string());
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    if (error != EWOULDBLOCK)
      return system_failure("cannot lock " + lock_path().string(), error);
    return host::hand_over(options_.clock, options_.reach_within,
                           [this, request] { return send_request(socket_path(), request); });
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
  Result<sockaddr_un> address = socket_address(socket_path());
  if (!address)
    return Error{address.error()};
  // What a crashed copy left behind; the lock says nobody uses it.
  unlink(socket_path().c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    return system_failure("socket");
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0 ||
      ::listen(fd, 16) != 0) {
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
  on_request_ = std::move(on_request);
  if (watch_ != 0)
    return;
  // Starts that came earlier wait in the socket's backlog and are served from here on.
  watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<LocalSocketInstance*>(self)->accept_requests();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void LocalSocketInstance::accept_requests() {
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
      return;
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      options_.log.write("[Instance] Refused a request from another user");
      close(fd);
      continue;
    }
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
}

void LocalSocketInstance::judge(Request& request) {
  const std::optional<host::InstanceRequest> asked = host::parse_request(request.text);
  const std::size_t length = request.text.size();
  // Its watch ends as the caller returns.
  close(request.fd);
  std::erase_if(requests_, [&request](const std::unique_ptr<Request>& open) {
    return open.get() == &request;
  });
  if (asked) {
    on_request_(*asked);
  } else {
    options_.log.write(host::refused_request(length));
  }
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
