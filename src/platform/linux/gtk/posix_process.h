#pragma once

#include "host/process.h"

namespace tarnwick::linux_desktop {

// Runs programs with posix_spawnp: found through PATH, the arguments passed one by one (no
// shell), standard input from /dev/null, standard output and error collected through pipes, and
// no other descriptor of ours inherited. `hidden` changes nothing: no Linux program gets a
// console window of its own.
class PosixProcessRunner final : public host::ProcessRunner {
 public:
  Result<host::ProcessOutput> run(const host::ProcessSpec& spec) override;
};

}  // namespace tarnwick::linux_desktop
