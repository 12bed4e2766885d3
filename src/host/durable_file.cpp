#include "host/durable_file.h"

#include <string>

namespace tarnwick::host {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

}  // namespace

bool is_temporary_of(const fs::path& path, const fs::path& candidate) {
  const std::string prefix = path.filename().string() + std::string(kTemporaryMark);
  const std::string name = candidate.filename().string();
  return candidate.parent_path() == path.parent_path() && name.size() > prefix.size() &&
         name.starts_with(prefix);
}

void remove_stale_temporaries(const fs::path& path) {
  std::error_code error;
  for (fs::directory_iterator entry(path.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    if (is_temporary_of(path, entry->path())) {
      std::error_code ignored;  // a leftover that stays is retried at the next write
      fs::remove(entry->path(), ignored);
    }
  }
}

}  // namespace tarnwick::host
