#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/log.h"

namespace tarnwick::linux_desktop {

// The longest line either end takes: the largest message the two exchange (the popup's kept
// state, or a page's message at the bridge's bound, each escaped once more inside its line) with
// room to spare. A longer line is dropped whole, without keeping more than this of it.
inline constexpr std::size_t kMaxLineBytes = 8 * 1024 * 1024;

// Cuts a stream of bytes into lines. Each byte is looked at once: the search for a line's end
// goes over what came since the last search only, so a long line arriving in many small reads
// costs its length, not its length times the reads.
class LineSplitter {
 public:
  // Each whole line, without its end; false stops the reading (the handler closed the channel).
  using LineHandler = std::function<bool(std::string_view line)>;
  // Once per dropped line, when it passes the bound.
  using OverflowHandler = std::function<void()>;

  explicit LineSplitter(std::size_t max_line = kMaxLineBytes) : max_line_(max_line) {}

  void feed(std::string_view bytes, const LineHandler& on_line, const OverflowHandler& on_overflow);

  std::size_t max_line() const { return max_line_; }
  // What the splitter holds of the line not yet ended.
  std::size_t buffered() const { return pending_.size(); }
  // Bytes looked at so far in search of a line's end.
  std::size_t examined() const { return examined_; }

 private:
  std::size_t max_line_;
  std::string pending_;
  bool dropping_ = false;  // the rest of an over-long line goes until its end
  std::size_t examined_ = 0;
};

// One end of a socket between the program and its views' process, on the main loop: JSON
// objects, one a line, each way. Lines are read and handed on by the main loop; any thread may
// send, and a send never waits for the other end to answer.
class LineChannel {
 public:
  using MessageHandler = std::function<void(const Json& message)>;
  // The other end has gone (it closed its end, or its process ended).
  using ClosedHandler = std::function<void()>;

  // Takes the descriptor over; reads start at once. A dropped line (too long, or not JSON) is
  // written to `log`, which must outlive the channel.
  static std::shared_ptr<LineChannel> open(int fd, MessageHandler on_message,
                                           ClosedHandler on_closed, LineLog& log,
                                           std::size_t max_line = kMaxLineBytes);
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // False once the channel is closed (by either end): the message is dropped.
  bool send(const Json& message);
  // Ends the channel from this side; the closed handler is not called for it. Main thread only.
  void close();
  bool is_open() const;

 private:
  LineChannel(int fd, MessageHandler on_message, ClosedHandler on_closed, LineLog& log,
              std::size_t max_line);
  // Reads what has come; false once the other end has gone.
  bool read_available();
  void close_locked();

  mutable std::mutex mutex_;
  int fd_ = -1;
  unsigned watch_ = 0;
  LineSplitter lines_;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
  LineLog& log_;
};

}  // namespace tarnwick::linux_desktop
