#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/append_file.h"

namespace tarnwick::host {

Result<void> AppendFile::open(const std::filesystem::path& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return fail(std::strerror(errno));
  handle_ = fd;
  return {};
}

Result<void> AppendFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return fail(written < 0 ? std::strerror(errno) : "nothing was written");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

bool AppendFile::deleted() const {
  struct stat status {};
  return ::fstat(static_cast<int>(handle_), &status) == 0 && status.st_nlink == 0;
}

void AppendFile::close() {
  if (is_open())
    ::close(static_cast<int>(handle_));
  handle_ = kClosed;
}

}  // namespace tarnwick::host
