#include "platform/fake/fake_store.h"

namespace tarnwick::fake {

class FakeStoreService::Store final : public host::JsonObjectStore {
 public:
  Store(FakeStoreService& service, std::string file, OrderedJson content)
      : JsonObjectStore(std::move(content)), service_(service), file_(std::move(file)) {}

  Result<std::optional<OrderedJson>> get(std::string_view key) override {
    if (Result<void> failed = service_.operation("get", file_); !failed)
      return fail(failed.error());
    return JsonObjectStore::get(key);
  }

  Result<void> set(std::string_view key, OrderedJson value) override {
    if (Result<void> failed = service_.operation("set", file_); !failed)
      return failed;
    return JsonObjectStore::set(key, std::move(value));
  }

  Result<void> save() override {
    if (Result<void> failed = service_.operation("save", file_); !failed)
      return failed;
    service_.write_file(file_, content());
    return {};
  }

 private:
  FakeStoreService& service_;
  std::string file_;
};

Result<void> FakeStoreService::operation(std::string_view name, std::string_view file) {
  Json effect{{"store", name}, {"file", file}};
  const auto failure = failures_.find(name, file);
  if (failure)
    effect["error"] = *failure;
  recorder_.record(std::move(effect));
  if (failure)
    return fail(*failure);
  return {};
}

Result<host::OpenedStore> FakeStoreService::open(std::string_view file_name) {
  if (Result<void> failed = operation("open", file_name); !failed)
    return fail(failed.error());
  std::lock_guard lock(mutex_);
  const auto found = files_.find(file_name);
  OrderedJson content = found == files_.end() ? OrderedJson::object() : found->second;
  host::OpenedStore opened{
      std::make_shared<Store>(*this, std::string(file_name), std::move(content)),
      std::move(open_warning_)};
  open_warning_.reset();
  return opened;
}

std::optional<OrderedJson> FakeStoreService::file(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = files_.find(name);
  if (found == files_.end())
    return std::nullopt;
  return found->second;
}

void FakeStoreService::place_file(const std::string& name, OrderedJson content) {
  write_file(name, content);
}

void FakeStoreService::set_open_warning(std::string warning) {
  std::lock_guard lock(mutex_);
  open_warning_ = std::move(warning);
}

void FakeStoreService::write_file(const std::string& name, const OrderedJson& content) {
  std::lock_guard lock(mutex_);
  files_[name] = content;
}

}  // namespace tarnwick::fake
