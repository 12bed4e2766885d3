#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "core/clock.h"
#include "core/log.h"
#include "host/single_instance.h"

namespace tarnwick::windows {

// The names of the user's copy: a mutex in the session's own namespace, and a pipe, whose names
// have no session namespace, so its name carries the session. Both carry the user's SID.
struct InstanceNames {
  std::wstring mutex;
  std::wstring pipe;
  // The user's SID as text ("S-1-5-21-..."): the one account the objects admit.
  std::wstring user;
};

// Fails with the system's text when the process's user or session cannot be read.
Result<InstanceNames> instance_names(std::string_view identifier);

// The user's one copy on Windows: a named mutex "Local\<identifier>-<SID>" and a named pipe
// "\\.\pipe\<identifier>-<SID>-<session>", each open to the user alone (a DACL naming only that
// SID). Creating the mutex first is the claim; the system drops it with its holder, so a crashed
// copy blocks nothing. The pipe's first instance is created as the first (a name another account
// took first is noticed, not served) and refuses remote clients.
//
// The first copy's claiming thread owns the mutex (it must live as long as the copy: the
// program's main thread), so a start that asked it to quit sees the mutex released or abandoned
// once it has ended.
//
// A later start connects, writes "show\n" or "quit\n" and waits for "ok\n". The running copy
// serves the pipe on a thread of its own, takes only requests from a process of its own user and
// only those exact lines, acknowledges, and hands each request to the main loop through
// `to_main_loop`; anything else is logged and dropped.
class Win32SingleInstance final : public host::SingleInstance {
 public:
  // Runs work on the thread of the program's message loop (a posted message, in the program).
  using MainLoopPoster = std::function<void(std::function<void()>)>;

  struct Options {
    std::string identifier;
    LineLog& log;
    Clock& clock;
    MainLoopPoster to_main_loop;
    // How long a later start keeps trying to reach a copy that holds the mutex but has no pipe
    // yet (it is between the two steps of its own claim).
    Millis reach_within = Millis(2000);
  };

  explicit Win32SingleInstance(Options options);
  ~Win32SingleInstance() override;
  Win32SingleInstance(const Win32SingleInstance&) = delete;
  Win32SingleInstance& operator=(const Win32SingleInstance&) = delete;

  Result<host::InstanceClaim> claim(host::InstanceRequest request) override;
  void on_request(RequestHandler on_request) override;
  Result<bool> other_copy_holds_claim() override;

 private:
  // The pipe's thread: one client at a time, until the guard goes.
  void serve();
  // To the main loop, or kept until a handler listens.
  void deliver(host::InstanceRequest request);

  Options options_;
  HANDLE mutex_ = nullptr;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  std::wstring user_;
  // After a hand-over: the other copy's mutex.
  std::wstring mutex_name_;
  std::thread server_;
  host::WaitingRequests requests_;
};

}  // namespace tarnwick::windows
