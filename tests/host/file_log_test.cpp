#include "host/file_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "file_text.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;
using testing::file_text;

class RotatingFileLogTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(folder); }

  // The files the log left, by name, with their bytes.
  std::vector<std::pair<std::string, std::string>> files() const {
    std::vector<std::pair<std::string, std::string>> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(logs))
      found.emplace_back(entry.path().filename().string(), file_text(entry.path()));
    std::sort(found.begin(), found.end());
    return found;
  }

  fs::path folder =
      fs::temp_directory_path() / ("tarnwick-log-" + std::to_string(std::random_device{}()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path logs = folder / "state" / "logs";
  MemoryLog warnings;
};

using Files = std::vector<std::pair<std::string, std::string>>;

// Continues the file a previous run left, in its folder made on the first line.
TEST_F(RotatingFileLogTest, AppendsEachLineToTheFileOfThePreviousRun) {
  fs::create_directories(logs);
  std::ofstream(logs / "tarnwick.log", std::ios::binary) << "[Before] Old\n";
  RotatingFileLog log(logs / "tarnwick.log", warnings);
  log.write("[simulate_copy] Done");
  log.write("[Settings] Grüße");
  EXPECT_EQ(files(),
            (Files{{"tarnwick.log", "[Before] Old\n[simulate_copy] Done\n[Settings] Grüße\n"}}));
  EXPECT_EQ(log.failure(), std::nullopt);
  EXPECT_TRUE(warnings.lines().empty());
}

// A file at the limit exactly stays; one byte more starts a new file, and each older file moves
// one number up until the oldest of the kept ones goes.
TEST_F(RotatingFileLogTest, StartsANewFileWhenALineWouldPassTheLimitAndKeepsTheNewestOld) {
  RotatingFileLog log(logs / "tarnwick.log", warnings, {.max_bytes = 10, .kept = 2});
  log.write("aaaa");
  log.write("bbbb");  // 10 bytes: the limit, not past it
  EXPECT_EQ(files(), (Files{{"tarnwick.log", "aaaa\nbbbb\n"}}));

  log.write("c");
  EXPECT_EQ(files(), (Files{{"tarnwick.log", "c\n"}, {"tarnwick.log.1", "aaaa\nbbbb\n"}}));

  log.write("dddddddd");  // 2 + 9 bytes
  log.write("eeeeeeeee");
  EXPECT_EQ(files(), (Files{{"tarnwick.log", "eeeeeeeee\n"},
                            {"tarnwick.log.1", "dddddddd\n"},
                            {"tarnwick.log.2", "c\n"}}));
  EXPECT_TRUE(warnings.lines().empty());
}

// The file stays open between lines, yet what another program does to it between two lines
// (the user deletes or renames it, another copy of the program appends to it) leaves the next line
// in the file under its name, after what is there, and rotation counts the other writer's bytes.
TEST_F(RotatingFileLogTest, ALineAfterAnotherProgramChangedTheFileLandsInTheFileByItsName) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> meddle;
    Files expected;
  };
  const std::vector<Case> cases = {
      {"deleted", [](const fs::path& file) { fs::remove(file); }, {{"tarnwick.log", "two\n"}}},
      {"renamed",
       [](const fs::path& file) { fs::rename(file, file.parent_path() / "kept.log"); },
       {{"kept.log", "one\n"}, {"tarnwick.log", "two\n"}}},
      {"appended to",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::app) << "other\n";
       },
       {{"tarnwick.log", "one\nother\ntwo\n"}}},
      {"filled to the limit",
       [](const fs::path& file) {
         std::ofstream(file, std::ios::binary | std::ios::app) << "xxxxxxxxxxx\n";
       },
       {{"tarnwick.log", "two\n"}, {"tarnwick.log.1", "one\nxxxxxxxxxxx\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    {
      RotatingFileLog log(logs / "tarnwick.log", warnings, {.max_bytes = 18, .kept = 1});
      log.write("one");
      c.meddle(logs / "tarnwick.log");
      // Wine 8 keeps a deleted file's name until its last handle is closed and does not tell
      // the handle that its file is going; Linux and Windows 10 take the name away at once.
      if (c.name == std::string("deleted") && fs::exists(logs / "tarnwick.log"))
        continue;
      log.write("two");
      EXPECT_EQ(files(), c.expected);
    }
    EXPECT_TRUE(warnings.lines().empty());
  }
}

// A line longer than the limit is cut to it, before a character that would not fit whole, in a
// file of its own.
TEST_F(RotatingFileLogTest, CutsALineLongerThanTheLimitToItAtACharacterBoundary) {
  RotatingFileLog log(logs / "tarnwick.log", warnings, {.max_bytes = 8, .kept = 3});
  log.write("ab");
  log.write("0123456789");
  EXPECT_EQ(files(), (Files{{"tarnwick.log", "0123456\n"}, {"tarnwick.log.1", "ab\n"}}));
  log.write("abcdef\xc3\xa9");  // é would take bytes 7 and 8, and the break needs one
  EXPECT_EQ(file_text(logs / "tarnwick.log"), "abcdef\n");
}

// A folder that cannot be made: the caller goes on, one warning says why, and the lines come back
// once the way is clear.
TEST_F(RotatingFileLogTest, AFolderThatCannotBeMadeGivesOneWarningAndNoFailure) {
  fs::create_directories(folder);
  std::ofstream(folder / "state") << "a file where the folder should be";
  RotatingFileLog log(logs / "tarnwick.log", warnings);
  log.write("[App] First");
  log.write("[App] Second");

  ASSERT_EQ(warnings.lines().size(), 1u);
  const std::string warning = warnings.lines()[0];
  EXPECT_TRUE(warning.starts_with(
      "[Log] The log file cannot be written, its lines go to standard output only: Could not "
      "create "))
      << warning;
  EXPECT_NE(warning.find((folder / "state").string()), std::string::npos) << warning;
  ASSERT_TRUE(log.failure());
  EXPECT_TRUE(warning.ends_with(*log.failure()));

  fs::remove(folder / "state");
  log.write("[App] Third");
  EXPECT_EQ(file_text(logs / "tarnwick.log"), "[App] Third\n");
  EXPECT_EQ(warnings.lines().size(), 1u);
}

}  // namespace
}  // namespace tarnwick::host
