#include "platform/linux/gtk/line_channel.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::linux_desktop {

std::shared_ptr<LineChannel> LineChannel::open(int fd, MessageHandler on_message,
                                               ClosedHandler on_closed) {
  std::shared_ptr<LineChannel> channel(
      new LineChannel(fd, std::move(on_message), std::move(on_closed)));
  // The watch holds the channel only weakly: the owner's reset ends it.
  auto* held = new std::weak_ptr<LineChannel>(channel);
  std::lock_guard lock(channel->mutex_);
  channel->watch_ = g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint, GIOCondition, gpointer data) -> gboolean {
        const std::shared_ptr<LineChannel> self =
            static_cast<std::weak_ptr<LineChannel>*>(data)->lock();
        if (self == nullptr)
          return G_SOURCE_REMOVE;
        if (self->read_available())
          return G_SOURCE_CONTINUE;
        ClosedHandler closed;
        {
          std::lock_guard lock(self->mutex_);
          self->watch_ = 0;  // removed by returning below
          if (self->fd_ >= 0) {
            ::close(self->fd_);
            self->fd_ = -1;
            closed = std::move(self->on_closed_);
          }
        }
        if (closed)
          closed();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::weak_ptr<LineChannel>*>(data); });
  return channel;
}

LineChannel::LineChannel(int fd, MessageHandler on_message, ClosedHandler on_closed)
    : fd_(fd), on_message_(std::move(on_message)), on_closed_(std::move(on_closed)) {}

LineChannel::~LineChannel() {
  std::lock_guard lock(mutex_);
  close_locked();
}

bool LineChannel::read_available() {
  char buffer[16384];
  ssize_t count = 0;
  {
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
      return false;
    do {
      count = ::read(fd_, buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
  }
  if (count <= 0)
    return false;
  pending_.append(buffer, static_cast<std::size_t>(count));
  std::size_t end = 0;
  while ((end = pending_.find('\n')) != std::string::npos) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // Both ends are this program's own; a line that is not JSON (none is ever sent) is dropped.
    const Json message = parse_json_or_discarded(line);
    if (!message.is_discarded() && on_message_)
      on_message_(message);
    if (!is_open())
      return true;  // closed by the handler: the watch is gone already
  }
  return true;
}

bool LineChannel::send(const Json& message) {
  const std::string line = message.dump() + "\n";
  std::lock_guard lock(mutex_);
  if (fd_ < 0)
    return false;
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::send(fd_, line.data() + written, line.size() - written, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR)
      continue;
    if (count <= 0)
      return false;  // the other end has gone: the read watch tells the owner
    written += static_cast<std::size_t>(count);
  }
  return true;
}

void LineChannel::close() {
  std::lock_guard lock(mutex_);
  close_locked();
}

void LineChannel::close_locked() {
  if (watch_ != 0) {
    g_source_remove(watch_);
    watch_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  on_closed_ = nullptr;
}

bool LineChannel::is_open() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

}  // namespace tarnwick::linux_desktop
