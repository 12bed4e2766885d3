#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tarnwick::host {

// A file held open for appending, so that each write is one system call and not an open, a
// write and a close (under Wine each open and close is a round trip to the wineserver). Other
// programs may read, rename and delete the file while it is open.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens `path`, made if missing, the writes going to its end; why not, when it cannot be.
  Result<void> open(const std::filesystem::path& path);
  // Hands the bytes to the system whole before it returns: a crash of the program loses none.
  Result<void> append(std::string_view bytes);
  // Whether the open file was deleted: on Windows a deleted file that is still open keeps its
  // name, which then opens nothing, until its last handle is closed.
  bool deleted() const;
  void close();
  bool is_open() const { return handle_ != kClosed; }

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a HANDLE on Windows
};

}  // namespace tarnwick::host
