#include "platform/linux/gtk/secrets_secret_service.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <fstream>
#include <thread>

#include "core/log.h"
#include "engine/persistence.h"
#include "host/file_store.h"
#include "session_bus.h"
#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

// One call to the Secret Service on the session bus; null when it fails.
GVariant* call_secret_service(GDBusConnection* bus, const char* method, GVariant* parameters,
                              const GVariantType* reply_type) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                     "org.freedesktop.Secret.Service", method, parameters,
                                     reply_type, G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
}

// The object path of the collection behind the alias "default", or "/" when there is none yet.
std::string default_collection(GDBusConnection* bus) {
  GVariant* reply =
      call_secret_service(bus, "ReadAlias", g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
  if (reply == nullptr)
    return "/";
  const gchar* path = nullptr;
  g_variant_get(reply, "(&o)", &path);
  std::string collection = path;
  g_variant_unref(reply);
  return collection;
}

// The keyring takes its name on the bus before its login collection exists: wait for the
// collection behind the alias "default" too.
bool default_collection_ready() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr)
    return false;
  bool ready = false;
  for (int attempt = 0; attempt < 500 && !ready; ++attempt) {
    ready = default_collection(bus) != "/";
    if (!ready)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(bus);
  return ready;
}

// Locks the default collection, as a keyring is before the user unlocks it.
bool lock_default_collection() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr)
    return false;
  const std::string collection = default_collection(bus);
  const gchar* paths[] = {collection.c_str(), nullptr};
  GVariant* reply =
      call_secret_service(bus, "Lock", g_variant_new("(^ao)", paths), G_VARIANT_TYPE("(aoo)"));
  g_object_unref(bus);
  if (reply == nullptr)
    return false;
  g_variant_unref(reply);
  return true;
}

// How many items, locked or not, the keyring holds for an application.
std::size_t items_of(const std::string& application) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr)
    return 0;
  GVariantBuilder attributes;
  g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_add(&attributes, "{ss}", "application", application.c_str());
  GVariant* reply = call_secret_service(bus, "SearchItems", g_variant_new("(a{ss})", &attributes),
                                        G_VARIANT_TYPE("(aoao)"));
  g_object_unref(bus);
  if (reply == nullptr)
    return 0;
  GVariant* unlocked = g_variant_get_child_value(reply, 0);
  GVariant* locked = g_variant_get_child_value(reply, 1);
  const std::size_t count = g_variant_n_children(unlocked) + g_variant_n_children(locked);
  g_variant_unref(unlocked);
  g_variant_unref(locked);
  g_variant_unref(reply);
  return count;
}

// One private bus for the whole program, since libsecret keeps the first bus it finds; the
// keyring joins it when the first test needs it. The test without a keyring comes first.
class SecretServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home = new TempFolder();
    bus = SessionBus::start(home->path().string(), bus_failure).release();
  }
  static void TearDownTestSuite() {
    delete bus;
    delete home;
  }

  void SetUp() override {
    if (bus == nullptr)
      GTEST_SKIP() << bus_failure;
  }

  void start_keyring() {
    if (keyring_started)
      return;
    // Unlocked with a password on standard input: the login keyring is created and open.
    const pid_t keyring = bus->spawn(
        {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "test\n");
    if (keyring < 0 ||
        !bus->wait_for_name("org.freedesktop.secrets", std::chrono::milliseconds(10000)) ||
        !default_collection_ready()) {
      GTEST_SKIP() << "gnome-keyring-daemon did not start (scripts/install-deps.sh installs it)";
    }
    keyring_started = true;
  }

  static inline TempFolder* home = nullptr;
  static inline SessionBus* bus = nullptr;
  static inline std::string bus_failure;
  static inline bool keyring_started = false;
  SecretServiceProtection secrets{"app.tarnwick.test", "Tarnwick"};
};

TEST_F(SecretServiceTest, WithoutASecretServiceTheKeyIsNotSavedAndTheTextSaysSo) {
  Result<std::string> stored = secrets.protect("sk-secret-123");
  ASSERT_FALSE(stored.ok());
  EXPECT_TRUE(stored.error().starts_with("no Secret Service answered (")) << stored.error();
  EXPECT_EQ(stored.error().find("sk-secret-123"), std::string::npos);
}

TEST_F(SecretServiceTest, AProtectedKeyIsOnlyAReferenceAndComesBack) {
  start_keyring();
  if (IsSkipped())
    return;
  Result<std::string> stored = secrets.protect("sk-secret-123");
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_TRUE(stored.value().starts_with("secret-service:"));
  EXPECT_EQ(stored.value().find("sk-secret-123"), std::string::npos);
  Result<std::string> key = secrets.unprotect(stored.value());
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key.value(), "sk-secret-123");
}

TEST_F(SecretServiceTest, TheSameKeyKeepsOneItemAndAnotherKeyGetsItsOwn) {
  start_keyring();
  if (IsSkipped())
    return;
  Result<std::string> stored = secrets.protect("key-one");
  ASSERT_TRUE(stored.ok()) << stored.error();
  const std::string first = stored.value();
  EXPECT_EQ(secrets.protect("key-one").value(), first);
  const std::string second = secrets.protect("key-two").value();
  EXPECT_NE(second, first);
  EXPECT_EQ(secrets.unprotect(first).value(), "key-one");
  EXPECT_EQ(secrets.unprotect(second).value(), "key-two");
}

TEST_F(SecretServiceTest, ReleasingDeletesExactlyTheNamedItemsOfThisApplication) {
  start_keyring();
  if (IsSkipped())
    return;
  const std::string kept = secrets.protect("key-kept").value();
  const std::string replaced = secrets.protect("key-replaced").value();
  SecretServiceProtection other_application{"app.other.test", "Other"};
  const std::string foreign = other_application.protect("key-foreign").value();

  ASSERT_TRUE(secrets.release(std::vector<std::string>{replaced, foreign, "dpapi:AQAAAN"}).ok());
  EXPECT_EQ(secrets.unprotect(kept).value(), "key-kept");
  EXPECT_FALSE(secrets.unprotect(replaced).ok());
  EXPECT_EQ(other_application.unprotect(foreign).value(), "key-foreign");
  ASSERT_TRUE(secrets.release({}).ok());
  EXPECT_EQ(secrets.unprotect(kept).value(), "key-kept");
}

// A torn settings file is kept aside and the program starts empty; the user goes on, sets and
// replaces a key of their own, and later mends the kept copy: its key is still in the keyring.
TEST_F(SecretServiceTest, ATornFileKeepsTheKeysItsKeptCopyNames) {
  start_keyring();
  if (IsSkipped())
    return;
  SecretServiceProtection keyring{"app.tarnwick.torn", "Tarnwick"};
  const OrderedJson record = {
      {"settings",
       {{"provider", "groq"},
        {"apiKeys", {{"groq", {{"protected", keyring.protect("gsk-torn").value()}}}}},
        {"targetLang", "fr"}}}};
  const std::string whole = record.dump();
  TempFolder data;
  const std::filesystem::path file = data.path() / "settings.json";
  std::ofstream(file) << whole.substr(0, whole.size() - 10);

  MemoryLog out;
  engine::EngineLog log(out);
  host::FileStoreService stores(data.path());
  {
    engine::AppState state;
    engine::SettingsPersistence persistence(state, stores, keyring, log);
    persistence.loadSettings();
    ASSERT_TRUE(std::filesystem::exists(data.path() / "settings.json.corrupt-1"));
    ASSERT_TRUE(persistence.save().ok());
    state.setApiKey("AIza-first");
    ASSERT_TRUE(persistence.save().ok());
    state.setApiKey("AIza-second");
    ASSERT_TRUE(persistence.save().ok());
  }
  EXPECT_EQ(items_of("app.tarnwick.torn"), 2u);

  std::ofstream(file) << whole;
  engine::AppState restored;
  engine::SettingsPersistence(restored, stores, keyring, log).loadSettings();
  EXPECT_TRUE(restored.settings().unreadableKeys.empty());
  EXPECT_EQ(restored.settings().provider, "groq");
  EXPECT_EQ(restored.settings().apiKeys.at("groq"), "gsk-torn");
}

TEST_F(SecretServiceTest, UnknownAndForeignReferencesFail) {
  start_keyring();
  if (IsSkipped())
    return;
  Result<std::string> missing = secrets.unprotect("secret-service:no-such-item");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the keyring holds no key no-such-item");
  EXPECT_FALSE(secrets.unprotect("AQAAANCMnd8BFdERjHoAwE").ok());
}

// The settings over the real keyring, locked when the program starts: the stored keys cannot be
// read and a new one cannot be protected. Afterwards the file still refers to both stored keys,
// the keyring still holds them, the other change is saved, and no key is in the file in the clear.
// Last in the suite: the keyring stays locked.
TEST_F(SecretServiceTest, ALockedKeyringAtStartLosesNoKeyAndTheRestIsSaved) {
  start_keyring();
  if (IsSkipped())
    return;
  const std::string application = "app.tarnwick.locked";
  SecretServiceProtection keyring{application, "Tarnwick"};
  const OrderedJson keys = {{"groq", {{"protected", keyring.protect("gsk-stored").value()}}},
                            {"gemini", {{"protected", keyring.protect("AIza-stored").value()}}}};
  TempFolder data;
  const std::filesystem::path file = data.path() / "settings.json";
  std::ofstream(file) << OrderedJson{{"settings", {{"apiKeys", keys}, {"targetLang", "fr"}}}};
  ASSERT_TRUE(lock_default_collection());

  MemoryLog out;
  engine::EngineLog log(out);
  engine::AppState state;
  host::FileStoreService stores(data.path());
  engine::SettingsPersistence persistence(state, stores, keyring, log);
  persistence.loadSettings();
  EXPECT_EQ(state.settings().unreadableKeys,
            (std::set<std::string, std::less<>>{"gemini", "groq"}));
  EXPECT_EQ(state.settings().targetLang, "fr");

  // The user changes a setting and types a new key.
  state.setText(&engine::Settings::targetLang, "de");
  state.setApiKey("AIza-typed");
  Result<engine::SaveReport> saved = persistence.save();
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value().keysNotSaved, std::vector<std::string>{"gemini"});

  std::ifstream written_file(file);
  const OrderedJson written = OrderedJson::parse(written_file)["settings"];
  EXPECT_EQ(written["targetLang"], "de");
  EXPECT_EQ(written["apiKeys"]["groq"], keys["groq"]);
  EXPECT_EQ(written["apiKeys"]["gemini"], keys["gemini"]);
  EXPECT_EQ(written.dump().find("AIza-typed"), std::string::npos);
  EXPECT_EQ(items_of(application), 2u);
  for (const std::string& line : out.lines())
    EXPECT_EQ(line.find("AIza"), std::string::npos) << line;
}

}  // namespace
}  // namespace tarnwick::linux_desktop
