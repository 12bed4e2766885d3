#include "platform/linux/gtk/secrets_secret_service.h"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

namespace tarnwick::linux_desktop {

namespace {

const SecretSchema* schema() {
  static const SecretSchema definition = {"app.tarnwick.ApiKey",
                                          SECRET_SCHEMA_NONE,
                                          {
                                              {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                              {"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                              {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          },
                                          0,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          nullptr};
  return &definition;
}

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

std::string unavailable(const GError* error) {
  return std::string("no Secret Service answered (") + error->message +
         "); start a keyring such as GNOME Keyring and unlock it";
}

struct GHashTableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

struct ItemListDeleter {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

// Every item of this application, unlocked.
Result<ItemList> our_items(const std::string& identifier) {
  GError* raw_error = nullptr;
  GList* found = secret_password_search_sync(
      schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      &raw_error, "application", identifier.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error)
    return fail(unavailable(error.get()));
  return ItemList(found);
}

std::string key_id_of(SecretRetrievable* item) {
  std::unique_ptr<GHashTable, GHashTableDeleter> attributes(
      secret_retrievable_get_attributes(item));
  const auto* key_id = static_cast<const char*>(g_hash_table_lookup(attributes.get(), "key-id"));
  return key_id != nullptr ? key_id : "";
}

bool holds(SecretRetrievable* item, std::string_view secret) {
  GError* retrieve_error = nullptr;
  SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &retrieve_error);
  if (retrieve_error != nullptr)
    g_error_free(retrieve_error);
  if (value == nullptr)
    return false;
  gsize length = 0;
  const gchar* text = secret_value_get(value, &length);
  const bool same = std::string_view(text, length) == secret;
  secret_value_unref(value);
  return same;
}

// The id of an item of ours already holding this secret, or the empty text.
Result<std::string> existing_id(const std::string& identifier, std::string_view secret) {
  Result<ItemList> items = our_items(identifier);
  if (!items)
    return fail(items.error());
  for (GList* item = items.value().get(); item != nullptr; item = item->next) {
    auto* retrievable = static_cast<SecretRetrievable*>(item->data);
    if (holds(retrievable, secret)) {
      if (std::string id = key_id_of(retrievable); !id.empty())
        return id;
    }
  }
  return std::string();
}

}  // namespace

SecretServiceProtection::SecretServiceProtection(std::string identifier, std::string product_name)
    : identifier_(std::move(identifier)), label_(std::move(product_name) + " API key") {}

Result<std::string> SecretServiceProtection::protect(std::string_view secret) {
  Result<std::string> found = existing_id(identifier_, secret);
  if (!found)
    return fail(found.error());
  if (!found.value().empty())
    return std::string(kReferencePrefix) + found.value();

  gchar* uuid = g_uuid_string_random();
  const std::string id = uuid;
  g_free(uuid);
  const std::string password(secret);
  GError* raw_error = nullptr;
  secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label_.c_str(), password.c_str(),
                             nullptr, &raw_error, "application", identifier_.c_str(), "key-id",
                             id.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error)
    return fail(unavailable(error.get()));
  return std::string(kReferencePrefix) + id;
}

Result<std::string> SecretServiceProtection::unprotect(std::string_view protected_text) {
  if (!protected_text.starts_with(kReferencePrefix))
    return fail("not a Secret Service reference");
  const std::string id(protected_text.substr(kReferencePrefix.size()));
  GError* raw_error = nullptr;
  gchar* password = secret_password_lookup_sync(schema(), nullptr, &raw_error, "application",
                                                identifier_.c_str(), "key-id", id.c_str(), nullptr);
  ErrorPtr error(raw_error);
  if (error)
    return fail(unavailable(error.get()));
  if (password == nullptr)
    return fail("the keyring holds no key " + id);
  std::string secret = password;
  secret_password_free(password);
  return secret;
}

Result<void> SecretServiceProtection::release(std::span<const std::string> replaced) {
  for (const std::string& reference : replaced) {
    const std::string id = reference.starts_with(kReferencePrefix)
                               ? reference.substr(kReferencePrefix.size())
                               : std::string();
    if (id.empty())
      continue;
    GError* raw_error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &raw_error, "application", identifier_.c_str(),
                               "key-id", id.c_str(), nullptr);
    if (ErrorPtr error(raw_error); error)
      return fail("could not delete the keyring item " + id + ": " + error->message);
  }
  return {};
}

}  // namespace tarnwick::linux_desktop
