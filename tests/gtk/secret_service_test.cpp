#include "platform/linux/gtk/secret_service.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <thread>

#include "session_bus.h"
#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

// The keyring takes its name on the bus before its login collection exists: wait for the
// collection behind the alias "default" too.
bool default_collection_ready() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr)
    return false;
  bool ready = false;
  for (int attempt = 0; attempt < 500 && !ready; ++attempt) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply != nullptr) {
      const gchar* path = nullptr;
      g_variant_get(reply, "(&o)", &path);
      ready = std::string_view(path) != "/";
      g_variant_unref(reply);
    }
    if (!ready)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_object_unref(bus);
  return ready;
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

TEST_F(SecretServiceTest, ReleasingDeletesOnlyTheItemsNoKeptReferenceNames) {
  start_keyring();
  if (IsSkipped())
    return;
  const std::string kept = secrets.protect("key-kept").value();
  const std::string replaced = secrets.protect("key-replaced").value();
  SecretServiceProtection other_application{"app.other.test", "Other"};
  const std::string foreign = other_application.protect("key-foreign").value();

  ASSERT_TRUE(secrets.release_unused(std::vector<std::string>{kept}).ok());
  EXPECT_EQ(secrets.unprotect(kept).value(), "key-kept");
  EXPECT_FALSE(secrets.unprotect(replaced).ok());
  EXPECT_EQ(other_application.unprotect(foreign).value(), "key-foreign");
  ASSERT_TRUE(secrets.release_unused({}).ok());
  EXPECT_FALSE(secrets.unprotect(kept).ok());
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

}  // namespace
}  // namespace tarnwick::linux_desktop
