#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>

#include "host/append_file.h"

namespace tarnwick::host {

namespace {

std::string reason(DWORD code = GetLastError()) {
  return std::error_code(static_cast<int>(code), std::system_category()).message();
}

HANDLE as_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

Result<void> AppendFile::open(const std::filesystem::path& path) {
  close();
  // Appending alone: the system moves every write to the end, after another writer's too.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return fail(reason());
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return {};
}

Result<void> AppendFile::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr))
      return fail(reason());
    if (written == 0)
      return fail("nothing was written");
    bytes.remove_prefix(written);
  }
  return {};
}

bool AppendFile::deleted() const {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(as_handle(handle_), FileStandardInfo, &info, sizeof info) &&
         info.DeletePending;
}

void AppendFile::close() {
  if (is_open())
    CloseHandle(as_handle(handle_));
  handle_ = kClosed;
}

}  // namespace tarnwick::host
