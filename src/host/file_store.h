#pragma once

#include <filesystem>

#include "host/store.h"

namespace tarnwick::host {

// Stores kept as JSON files in one folder (the per-user data folder named after the application
// identifier), written atomically: the new content goes to "<name>.tmp", which then replaces the
// file by a rename. A file that cannot be read or parsed is renamed to "<name>.corrupt-N" (the
// first free N) before the store starts empty, so no save ever overwrites what the user had.
class FileStoreService final : public StoreService {
 public:
  explicit FileStoreService(std::filesystem::path folder) : folder_(std::move(folder)) {}
  Result<OpenedStore> open(std::string_view file_name) override;

 private:
  std::filesystem::path folder_;
};

}  // namespace tarnwick::host
