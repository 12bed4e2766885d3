#include "host/file_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "engine/persistence.h"
#include "file_text.h"
#include "log_capture.h"
#include "platform/fake/fake_secrets.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

using testing::file_text;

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
    EXPECT_EQ(file_text(folder / aside), c.content);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(opened.store->get("settings").value(), std::nullopt);
  }
}

TEST_F(FileStoreTest, AnInterruptedSaveLeavesThePreviousFileIntact) {
  OpenedStore opened = open();
  ASSERT_TRUE(opened.store->set("settings", OrderedJson{{"targetLang", "fr"}}));
  ASSERT_TRUE(opened.store->save());

  // A crash in the middle of an earlier save left a half-written temporary file behind; the
  // old fixed temporary name is taken by something that is no file.
  write_file(folder / "settings.json.tmp-k3Xq9Z", "{\"settings\": {\"targ");
  fs::create_directories(folder / "settings.json.tmp" / "blocker");
  write_file(folder / "settings.json.tmpl", "the user's own");
  OpenedStore after_crash = open();
  EXPECT_FALSE(after_crash.warning);
  EXPECT_EQ((*after_crash.store->get("settings").value())["targetLang"], "fr");

  // The next save goes through and clears only its own leftovers.
  ASSERT_TRUE(after_crash.store->set("settings", OrderedJson{{"targetLang", "de"}}));
  ASSERT_TRUE(after_crash.store->save());
  EXPECT_EQ((*open().store->get("settings").value())["targetLang"], "de");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"settings.json", "settings.json.lock",
                                          "settings.json.tmp", "settings.json.tmpl"}));
}

// Saves of several stores of the same file at once, as two copies of the program would make them:
// each takes its turn, and the file is always one whole record.
TEST_F(FileStoreTest, SavesAtOnceEachWriteAWholeFile) {
  constexpr int kWriters = 4;
  constexpr int kSaves = 25;
  std::vector<std::thread> writers;
  std::mutex mutex;
  std::vector<std::string> failures;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      FileStoreService own{folder};
      std::shared_ptr<KeyValueStore> store = own.open("settings.json").value().store;
      for (int n = 0; n < kSaves; ++n) {
        const OrderedJson record = {{"writer", w}, {"n", n}, {"pad", std::string(4096, 'x')}};
        Result<void> saved = store->set("settings", record);
        if (saved)
          saved = store->save();
        if (!saved) {
          std::lock_guard lock(mutex);
          failures.push_back(saved.error());
        }
      }
    });
  }
  for (int n = 0; n < kWriters * kSaves; ++n) {
    const std::string text = file_text(file());
    if (!text.empty()) {
      EXPECT_TRUE(OrderedJson::accept(text)) << text.size();
    }
  }
  for (std::thread& writer : writers)
    writer.join();
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ((*open().store->get("settings").value())["n"], kSaves - 1);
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
  EXPECT_EQ(file_text(folder / "settings.json.corrupt-1"), torn);
  // Only the key this run wrote and then replaced.
  ASSERT_EQ(secrets.released().size(), 1u);
  EXPECT_EQ(secrets.unprotect(secrets.released()[0].at(0)).value(), "AIza-very-secret");
  const std::string on_disk = file_text(file());
  EXPECT_EQ(on_disk.find("AIza-replaced"), std::string::npos);
  EXPECT_NE(on_disk.find("\"protected\""), std::string::npos);

  engine::AppState reloaded;
  engine::SettingsPersistence(reloaded, service, secrets, capture.log).loadSettings();
  EXPECT_EQ(reloaded.settings().apiKeys.at("gemini"), "AIza-replaced");
}

}  // namespace
}  // namespace tarnwick::host
