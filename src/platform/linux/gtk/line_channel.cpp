#include "platform/linux/gtk/line_channel.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tarnwick::linux_desktop {

void LineSplitter::feed(std::string_view bytes, const LineHandler& on_line,
                        const OverflowHandler& on_overflow) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    examined_ += end == std::string_view::npos ? bytes.size() : end + 1;
    const std::string_view piece = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
    if (dropping_) {
      dropping_ = end == std::string_view::npos;
      continue;
    }
    if (pending_.size() + piece.size() > max_line_) {
      pending_ = std::string();
      dropping_ = end == std::string_view::npos;
      on_overflow();
      continue;
    }
    if (end == std::string_view::npos) {
      pending_.append(piece);
      return;
    }
    if (pending_.empty()) {
      if (!on_line(piece))
        return;
      continue;
    }
    pending_.append(piece);
    const std::string line = std::exchange(pending_, std::string());
    if (!on_line(line))
      return;
  }
}

std::shared_ptr<LineChannel> LineChannel::open(int fd, MessageHandler on_message,
                                               ClosedHandler on_closed, LineLog& log,
                                               std::size_t max_line) {
  std::shared_ptr<LineChannel> channel(
      new LineChannel(fd, std::move(on_message), std::move(on_closed), log, max_line));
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

LineChannel::LineChannel(int fd, MessageHandler on_message, ClosedHandler on_closed, LineLog& log,
                         std::size_t max_line)
    : fd_(fd),
      lines_(max_line),
      on_message_(std::move(on_message)),
      on_closed_(std::move(on_closed)),
      log_(log) {}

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
  lines_.feed(
      std::string_view(buffer, static_cast<std::size_t>(count)),
      [this](std::string_view line) {
        // Both ends are this program's own; a line that is not JSON (none is ever sent) is
        // dropped.
        const Json message = parse_json_or_discarded(line);
        if (message.is_discarded())
          log_.write("[Shell] a line of the views' channel that is not JSON was dropped");
        else if (on_message_)
          on_message_(message);
        return is_open();  // closed by the handler: the watch is gone already
      },
      [this] {
        log_.write("[Shell] a line of the views' channel longer than " +
                   std::to_string(lines_.max_line()) + " bytes was dropped");
      });
  return true;
}

bool LineChannel::send(const Json& message) {
  // Texts of the pages and the desktop may carry bytes that are not UTF-8: they go as U+FFFD.
  const std::string line = dump_json(message) + "\n";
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
