#include "platform/windows/windows_sound.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick::windows {
namespace {

constexpr const char* kDefaultSound = R"(C:\Windows\Media\Windows Ding.wav)";

TEST(SoundTableTest, TypesAreComparedExactlyAndEverythingElseGetsTheDefault) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"start", R"(C:\Windows\Media\Windows Notify System Generic.wav)"},
      {"success", R"(C:\Windows\Media\Windows Notify Calendar.wav)"},
      {"error", R"(C:\Windows\Media\Windows Critical Stop.wav)"},
      {"Start", kDefaultSound},
      {"ERROR", kDefaultSound},
      {"start ", kDefaultSound},
      {"", kDefaultSound},
      {"ding", kDefaultSound},
      {std::string("start\0", 6), kDefaultSound},
  };
  for (const auto& [type, file] : cases) {
    SCOPED_TRACE("type: " + type);
    EXPECT_EQ(sound_file(type), file);
  }
}

TEST(SoundTableTest, PowerShellPlaysTheFileHiddenWithExactlyFiveArguments) {
  const host::ProcessSpec expected{
      .program = "powershell",
      .args =
          {"-NoProfile", "-WindowStyle", "Hidden", "-Command",
           R"((New-Object Media.SoundPlayer 'C:\Windows\Media\Windows Critical Stop.wav').PlaySync())"},
      .hidden = true,
  };
  EXPECT_EQ(sound_process("error"), expected);
}

TEST(SoundTableTest, TheSoundTypeNeverReachesTheCommandLine) {
  const std::string hostile = "start'); Remove-Item -Recurse C:\\; ('";
  const host::ProcessSpec spec = sound_process(hostile);
  for (const std::string& arg : spec.args)
    EXPECT_EQ(arg.find("Remove-Item"), std::string::npos) << arg;
  EXPECT_EQ(spec, sound_process("anything else"));
}

}  // namespace
}  // namespace tarnwick::windows
