#pragma once

#include "host/process.h"

namespace tarnwick::windows {

// Programs started with CreateProcessW (found through the executable search path), a hidden one
// with CREATE_NO_WINDOW; standard input is empty and both outputs are read to their end while
// the program runs, so neither can fill its pipe and stall it.
class Win32ProcessRunner final : public host::ProcessRunner {
 public:
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) override;
};

}  // namespace tarnwick::windows
