#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarnwick::windows {

// The helper program (tests/windows/helper) beside the test program.
std::filesystem::path helper_program();

// A helper started in a holding mode: the constructor waits until it printed "ready" (or ended);
// the destructor closes its input, which lets it go, and waits for it.
class HeldByHelper {
 public:
  // `creation_flags` are CreateProcessW's (CREATE_NEW_CONSOLE, DETACHED_PROCESS).
  explicit HeldByHelper(const std::vector<std::string>& args, DWORD creation_flags = 0);
  ~HeldByHelper();
  HeldByHelper(const HeldByHelper&) = delete;
  HeldByHelper& operator=(const HeldByHelper&) = delete;

  bool ready() const { return ready_; }
  DWORD process_id() const { return process_.dwProcessId; }
  // Lets the helper go now and waits for it to end.
  void release();
  // Ends the helper at once, as a crash would, and waits for it to end.
  void kill();

 private:
  PROCESS_INFORMATION process_{};
  HANDLE input_ = nullptr;
  bool ready_ = false;
};

}  // namespace tarnwick::windows
