#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>

#include "host/durable_file.h"

namespace tarnwick::host {

namespace fs = std::filesystem;

namespace {

std::string reason(DWORD code = GetLastError()) {
  return std::error_code(static_cast<int>(code), std::system_category()).message();
}

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid())
      CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now, where a close can still report a failed write.
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

bool write_all(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, content.data(), chunk, &written, nullptr) || written == 0)
      return false;
    content.remove_prefix(written);
  }
  return true;
}

// A name no other write uses: this process, its clock and a count.
fs::path temporary_name(const fs::path& path) {
  static std::atomic<unsigned> count = 0;
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  fs::path name = path;
  name += ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(now.QuadPart) +
          "-" + std::to_string(count++);
  return name;
}

// The content in a new temporary file beside `path`, on the disk; its name, or why not.
Result<fs::path> write_temporary(const fs::path& path, std::string_view content) {
  const fs::path name = temporary_name(path);
  // No sharing while it is written; it inherits the folder's owner-only access.
  Handle file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return fail("Could not create " + name.string() + ": " + reason());
  if (!write_all(file.get(), content) || !FlushFileBuffers(file.get()) || !file.close()) {
    const std::string why = "Could not write " + name.string() + ": " + reason();
    DeleteFileW(name.c_str());
    return fail(why);
  }
  return name;
}

// A reader that has the file open without sharing its deletion (another program's scan, a
// second copy loading it) holds the replace back for a moment: tried again for up to a second.
bool move_over(const fs::path& temporary, const fs::path& path) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(temporary.c_str(), path.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD code = GetLastError();
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || attempt == 50)
      return false;
    Sleep(20);
  }
}

}  // namespace

Result<void> create_private_folder(const fs::path& folder) {
  // The per-user data folder's own access list already keeps other users out.
  std::error_code error;
  fs::create_directories(folder, error);
  if (error)
    return fail("Could not create " + folder.string() + ": " + error.message());
  return {};
}

Result<void> replace_file_durably(const fs::path& path, std::string_view content) {
  fs::path lock_name = path;
  lock_name += ".lock";
  Handle lock(CreateFileW(lock_name.c_str(), GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!lock.valid())
    return fail("Could not open " + lock_name.string() + ": " + reason());
  OVERLAPPED whole{};
  if (!LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return fail("Could not lock " + lock_name.string() + ": " + reason());
  remove_stale_temporaries(path);

  Result<fs::path> temporary = write_temporary(path, content);
  if (!temporary)
    return fail(temporary.error());
  if (!move_over(temporary.value(), path)) {
    const std::string why = "Could not replace " + path.string() + ": " + reason();
    DeleteFileW(temporary.value().c_str());
    return fail(why);
  }
  // Closing the handle ends the lock.
  return {};
}

}  // namespace tarnwick::host
