#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/json.h"

namespace tarnwick::linux_desktop {

// One end of a socket between the program and its views' process, on the main loop: JSON
// objects, one a line, each way. Lines are read and handed on by the main loop; any thread may
// send, and a send never waits for the other end to answer.
class LineChannel {
 public:
  using MessageHandler = std::function<void(const Json& message)>;
  // The other end has gone (it closed its end, or its process ended).
  using ClosedHandler = std::function<void()>;

  // Takes the descriptor over; reads start at once.
  static std::shared_ptr<LineChannel> open(int fd, MessageHandler on_message,
                                           ClosedHandler on_closed);
  ~LineChannel();
  LineChannel(const LineChannel&) = delete;
  LineChannel& operator=(const LineChannel&) = delete;

  // False once the channel is closed (by either end): the message is dropped.
  bool send(const Json& message);
  // Ends the channel from this side; the closed handler is not called for it. Main thread only.
  void close();
  bool is_open() const;

 private:
  LineChannel(int fd, MessageHandler on_message, ClosedHandler on_closed);
  // Reads what has come; false once the other end has gone.
  bool read_available();
  void close_locked();

  mutable std::mutex mutex_;
  int fd_ = -1;
  unsigned watch_ = 0;
  std::string pending_;
  MessageHandler on_message_;
  ClosedHandler on_closed_;
};

}  // namespace tarnwick::linux_desktop
