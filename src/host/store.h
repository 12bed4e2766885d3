#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace tarnwick::host {

// One open store file: a JSON object of keys and values, kept in memory and written to disk by
// `save`. Member order is kept as read and as set.
class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // The value under `key`, or none when the store has no such key.
  virtual Result<std::optional<OrderedJson>> get(std::string_view key) = 0;
  virtual Result<void> set(std::string_view key, OrderedJson value) = 0;
  // Writes the whole store to disk so that a crash at any moment leaves either the previous file
  // or the new one, never a mixture.
  virtual Result<void> save() = 0;
};

// What every store shares: the file's JSON object held in memory; `save` is the backend's.
class JsonObjectStore : public KeyValueStore {
 public:
  explicit JsonObjectStore(OrderedJson content) : content_(std::move(content)) {}

  Result<std::optional<OrderedJson>> get(std::string_view key) override {
    std::lock_guard lock(mutex_);
    const auto found = content_.find(key);
    if (found == content_.end())
      return std::optional<OrderedJson>();
    return std::optional<OrderedJson>(*found);
  }

  Result<void> set(std::string_view key, OrderedJson value) override {
    std::lock_guard lock(mutex_);
    content_[std::string(key)] = std::move(value);
    return {};
  }

 protected:
  // A copy of the whole object, to be written out.
  OrderedJson content() const {
    std::lock_guard lock(mutex_);
    return content_;
  }

 private:
  mutable std::mutex mutex_;
  OrderedJson content_;
};

struct OpenedStore {
  std::shared_ptr<KeyValueStore> store;
  // Set when the file on disk could not be read or parsed: it was kept aside under another name
  // (which the text tells) and the store starts empty. Nothing has been written over it.
  std::optional<std::string> warning;
};

// The key-value store service: opens a store file by name in the application's per-user data
// folder.
class StoreService {
 public:
  virtual ~StoreService() = default;
  virtual Result<OpenedStore> open(std::string_view file_name) = 0;
};

}  // namespace tarnwick::host
