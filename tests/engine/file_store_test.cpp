#include "host/file_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/persistence.h"
#include "log_capture.h"
#include "platform/fake/fake_secrets.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A fresh data folder per test, removed afterwards.
class FileStoreTest : public ::testing::Test {
 protected:
  FileStoreTest() { fs::remove_all(folder); }
  ~FileStoreTest() override { fs::remove_all(folder); }

  OpenedStore open() {
    Result<OpenedStore> opened = service.open("settings.json");
    EXPECT_TRUE(opened) << opened.error();
    return std::move(opened).value();
  }

  fs::path file() const { return folder / "settings.json"; }

  fs::path folder = fs::temp_directory_path() /
                    ("tarnwick-store-" + std::to_string(std::random_device{}()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  FileStoreService service{folder};
};

TEST_F(FileStoreTest, AMissingFileGivesAnEmptyStoreAndASaveCreatesIt) {
  OpenedStore opened = open();
  EXPECT_FALSE(opened.warning);
  EXPECT_EQ(opened.store->get("settings").value(), std::nullopt);
  ASSERT_TRUE(opened.store->set("settings", OrderedJson{{"zeta", 1}, {"alpha", 2}}));
  ASSERT_TRUE(opened.store->save());

  OpenedStore again = open();
  const OrderedJson value = *again.store->get("settings").value();
  EXPECT_EQ(value.begin().key(), "zeta");  // member order survives the round trip
  EXPECT_FALSE(fs::exists(folder / "settings.json.tmp"));
}

TEST_F(FileStoreTest, AnUnusableFileIsKeptAsideBeforeTheStoreStartsEmpty) {
  fs::create_directories(folder);
  const struct {
    const char* content;
    const char* reason_part;
  } cases[] = {{"{\"settings\": {\"provider\": \"gro", "parse error"},
               {"[1, 2]", "does not hold a JSON object"},
               {"", "parse error"}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ++n;
    write_file(file(), c.content);
    OpenedStore opened = open();
    const std::string aside = "settings.json.corrupt-" + std::to_string(n);
    ASSERT_TRUE(opened.warning);
    EXPECT_NE(opened.warning->find("kept it as " + aside), std::string::npos) << *opened.warning;
    EXPECT_NE(opened.warning->find(c.reason_part), std::string::npos) << *opened.warning;
    EXPECT_EQ(read_file(folder / aside), c.content);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(opened.store->get("settings").value(), std::nullopt);
  }
}

TEST_F(FileStoreTest, AnInterruptedSaveLeavesThePreviousFileIntact) {
  OpenedStore opened = open();
  ASSERT_TRUE(opened.store->set("settings", OrderedJson{{"targetLang", "fr"}}));
  ASSERT_TRUE(opened.store->save());
  const std::string before = read_file(file());

  // A crash in the middle of an earlier save left a half-written temporary file behind.
  write_file(folder / "settings.json.tmp", "{\"settings\": {\"targ");
  OpenedStore after_crash = open();
  EXPECT_FALSE(after_crash.warning);
  EXPECT_EQ((*after_crash.store->get("settings").value())["targetLang"], "fr");

  // A save that cannot write its temporary file fails and leaves the file as it was.
  fs::remove(folder / "settings.json.tmp");
  fs::create_directories(folder / "settings.json.tmp" / "blocker");
  ASSERT_TRUE(after_crash.store->set("settings", OrderedJson{{"targetLang", "de"}}));
  const Result<void> saved = after_crash.store->save();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("settings.json.tmp"), std::string::npos) << saved.error();
  EXPECT_EQ(read_file(file()), before);
}

TEST_F(FileStoreTest, SettingsOnDiskNeverHoldAKeyInTheClearAndACorruptFileSurvives) {
  fs::create_directories(folder);
  fake::FakeSecretProtection secrets;
  // A torn file that still names a protected key: the key must stay readable for the user who
  // mends the kept copy.
  const std::string torn = "{\"settings\": {\"apiKeys\": {\"groq\": {\"protected\": \"" +
                           secrets.protect("gsk-kept").value() + "\"}}, \"targ";
  write_file(file(), torn);
  testing::LogCapture capture;
  engine::AppState state;
  engine::SettingsPersistence persistence(state, service, secrets, capture.log);
  persistence.loadSettings();
  EXPECT_EQ(capture.lines()[1].level, engine::LogLevel::Warning);
  EXPECT_TRUE(
      capture.lines()[1].text.starts_with("[Settings] Store file settings.json was unusable"));
  EXPECT_EQ(capture.texts().back(), "[Settings] No saved settings found");

  state.setApiKey("AIza-very-secret");
  ASSERT_TRUE(persistence.save());
  state.setApiKey("AIza-replaced");
  ASSERT_TRUE(persistence.save());
  EXPECT_EQ(read_file(folder / "settings.json.corrupt-1"), torn);
  // Only the key this run wrote and then replaced.
  ASSERT_EQ(secrets.released().size(), 1u);
  EXPECT_EQ(secrets.unprotect(secrets.released()[0].at(0)).value(), "AIza-very-secret");
  const std::string on_disk = read_file(file());
  EXPECT_EQ(on_disk.find("AIza-replaced"), std::string::npos);
  EXPECT_NE(on_disk.find("\"protected\""), std::string::npos);

  engine::AppState reloaded;
  engine::SettingsPersistence(reloaded, service, secrets, capture.log).loadSettings();
  EXPECT_EQ(reloaded.settings().apiKeys.at("gemini"), "AIza-replaced");
}

}  // namespace
}  // namespace tarnwick::host
