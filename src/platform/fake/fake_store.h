#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/store.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// Store files kept in memory: what `save` wrote is the file's content. Operations "open",
// "get", "set" and "save" can be told to fail (by operation, or "operation:file").
class FakeStoreService final : public host::StoreService {
 public:
  explicit FakeStoreService(Recorder& recorder) : recorder_(recorder) {}

  Result<host::OpenedStore> open(std::string_view file_name) override;

  Failures& failures() { return failures_; }
  // The file as last saved (or placed); none when it does not exist.
  std::optional<OrderedJson> file(const std::string& name) const;
  void place_file(const std::string& name, OrderedJson content);
  // The warning the next open of any file reports, as a backend does for a file kept aside.
  void set_open_warning(std::string warning);

 private:
  class Store;
  Result<void> operation(std::string_view name, std::string_view file);
  void write_file(const std::string& name, const OrderedJson& content);

  Recorder& recorder_;
  Failures failures_;
  mutable std::mutex mutex_;
  std::map<std::string, OrderedJson, std::less<>> files_;
  std::optional<std::string> open_warning_;
};

}  // namespace tarnwick::fake
