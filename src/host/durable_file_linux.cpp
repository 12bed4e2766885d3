#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/durable_file.h"

namespace tarnwick::host {

namespace fs = std::filesystem;

namespace {

std::string reason() {
  return std::strerror(errno);
}

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now, where a close can still report a failed write.
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The content in a new temporary file beside `path`, on the disk; its name, or why not.
Result<fs::path> write_temporary(const fs::path& path, std::string_view content) {
  std::string name = path.string() + ".tmp-XXXXXX";
  // mkostemp makes the file 0600 whatever the umask.
  Descriptor file(::mkostemp(name.data(), O_CLOEXEC));
  if (!file.valid())
    return fail("Could not create a temporary file beside " + path.string() + ": " + reason());
  if (!write_all(file.get(), content) || ::fsync(file.get()) != 0 || !file.close()) {
    const std::string why = "Could not write " + name + ": " + reason();
    ::unlink(name.c_str());
    return fail(why);
  }
  return fs::path(name);
}

}  // namespace

Result<void> create_private_folder(const fs::path& folder) {
  fs::path built;
  for (const fs::path& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("Could not create " + built.string() + ": " + reason());
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return fail("Could not create " + folder.string() + ": it is not a folder");
  return {};
}

Result<void> replace_file_durably(const fs::path& path, std::string_view content) {
  const std::string lock_name = path.string() + ".lock";
  Descriptor lock(::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid())
    return fail("Could not open " + lock_name + ": " + reason());
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR)
      return fail("Could not lock " + lock_name + ": " + reason());
  }
  remove_stale_temporaries(path);

  Result<fs::path> temporary = write_temporary(path, content);
  if (!temporary)
    return fail(temporary.error());
  if (::rename(temporary.value().c_str(), path.c_str()) != 0) {
    const std::string why = "Could not replace " + path.string() + ": " + reason();
    ::unlink(temporary.value().c_str());
    return fail(why);
  }
  // The rename is only durable once the folder's entry is on the disk too.
  const fs::path folder = path.parent_path();
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory.valid() || ::fsync(directory.get()) != 0)
    return fail("Could not flush " + folder.string() + ": " + reason());
  return {};
}

}  // namespace tarnwick::host
