#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tarnwick::host {

// The folder and its missing parents, created readable by the user alone (0700 where the system
// has modes). An existing folder is left as it is.
Result<void> create_private_folder(const std::filesystem::path& folder);

// Replaces the file at `path` with `content` so that a crash or a power loss at any moment leaves
// the old file or the new one, whole: the content goes to a temporary file of a unique name
// beside it, readable by the user alone, which is flushed to the disk and renamed over the file;
// then the rename itself is flushed. The write holds an exclusive lock on "<name>.lock" beside
// the file, so two processes never write it at once: the later one waits. A failure (a full disk)
// leaves the old file untouched and no temporary file behind.
Result<void> replace_file_durably(const std::filesystem::path& path, std::string_view content);

// The temporary files of `path`: "<name>.tmp-" followed by a unique part.
bool is_temporary_of(const std::filesystem::path& path, const std::filesystem::path& candidate);
// Removes the temporary files a crashed write left beside `path`. Only under the lock: then no
// write is under way.
void remove_stale_temporaries(const std::filesystem::path& path);

}  // namespace tarnwick::host
