#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace tarnwick::windows {

// The per-user data folder the store files live in: <the Roaming AppData known
// folder>\<identifier>. The folder is asked of the shell, not read from %APPDATA%, which a user or
// a parent process may have changed. The folder itself is made by the store's first save.
Result<std::filesystem::path> app_data_folder(std::string_view identifier);

// The per-user folder of what belongs to this machine only (the web views' data): <the Local
// AppData known folder>\<identifier>, asked of the shell likewise. Made by its first user.
Result<std::filesystem::path> local_app_data_folder(std::string_view identifier);

}  // namespace tarnwick::windows
