// The test framework first: the X headers' macros (None, Bool) would break its names.
#include <gtest/gtest.h>

#include "platform/linux/freedesktop_sound.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tarnwick::x11 {
namespace {

namespace fs = std::filesystem;

// Three types have their own sound and anything else gets the bell, so a type's text is used for
// comparison and does not end up in the path.
TEST(FreedesktopSoundTest, TheFileOfEachSoundType) {
  struct Case {
    const char* type;
    const char* file;
  };
  const Case cases[] = {
      {"start", "/usr/share/sounds/freedesktop/stereo/dialog-information.oga"},
      {"success", "/usr/share/sounds/freedesktop/stereo/complete.oga"},
      {"error", "/usr/share/sounds/freedesktop/stereo/dialog-error.oga"},
      // Compared exactly: another case is another type.
      {"Start", "/usr/share/sounds/freedesktop/stereo/bell.oga"},
      {"", "/usr/share/sounds/freedesktop/stereo/bell.oga"},
      {"'; rm -rf ~", "/usr/share/sounds/freedesktop/stereo/bell.oga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(freedesktop_sound_file(c.type), c.file);
  }
}

// Depends on the machine: the files must really be there. "other" covers the bell that unknown
// types fall back to.
TEST(FreedesktopSoundTest, TheThemeIsInstalled) {
  for (const char* type : {"start", "success", "error", "other"}) {
    const fs::path file(freedesktop_sound_file(type));
    EXPECT_TRUE(fs::exists(file)) << file
                                  << " (scripts/install-deps.sh installs "
                                     "sound-theme-freedesktop)";
  }
}

// A folder of stand-in players for the search path.
class PlayerFolder {
 public:
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  PlayerFolder()
      : path_(fs::temp_directory_path() / ("tarnwick-players-" + std::to_string(getpid()))) {
    fs::create_directories(path_);
  }
  ~PlayerFolder() { fs::remove_all(path_); }
  // Adding a name again can turn it into a player: the owner may change a file's mode even where
  // the mode forbids writing to it.
  void add(const std::string& name, bool executable = true) {
    const fs::path program = path_ / name;
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, executable ? fs::perms::owner_all : fs::perms::owner_read);
  }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Players are added from the least to the most preferred. As they share one folder, their names
// decide: ogg123 is taken while alone, then pw-play, then paplay.
TEST(FreedesktopSoundTest, PlaysWithTheFirstPlayerOnTheSearchPath) {
  PlayerFolder folder;
  folder.add("ogg123");
  folder.add("pw-play", false);  // not executable: not a player
  // A missing folder and an empty entry come first; neither may end the search.
  const std::string search_path = "/nonexistent::" + folder.path();
  // The path is given first and the sound type second. ogg123 needs -q before the file, while
  // paplay takes just the file.
  const host::ProcessSpec ogg = freedesktop_sound_player(search_path)("error");
  EXPECT_EQ(ogg,
            (host::ProcessSpec{
                "ogg123", {"-q", "/usr/share/sounds/freedesktop/stereo/dialog-error.oga"}, true}));

  folder.add("pw-play");
  EXPECT_EQ(freedesktop_sound_player(search_path)("start").program, "pw-play");
  folder.add("paplay");
  EXPECT_EQ(
      freedesktop_sound_player(search_path)("success"),
      (host::ProcessSpec{"paplay", {"/usr/share/sounds/freedesktop/stereo/complete.oga"}, true}));
  // With no player at all, paplay is started anyway and fails silently.
  EXPECT_EQ(freedesktop_sound_player("/nonexistent")("").program, "paplay");
}

}  // namespace
}  // namespace tarnwick::x11
