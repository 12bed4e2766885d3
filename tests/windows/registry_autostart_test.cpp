#include "platform/windows/registry_autostart.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include "platform/windows/command_line.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {
namespace {

TEST(CommandLineTest, TheSystemSplitsItBackIntoTheSameParts) {
  const std::wstring program = LR"(C:\Program Files\Tarnwick\tarnwick.exe)";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--minimized"},
      {"two words", ""},
      {R"(say "hi")", R"(ends\)", R"(C:\dir with space\)", R"(a\\"b)"},
      {"ünïcödé", "\t"},
  };
  for (const auto& args : cases) {
    const std::wstring line = command_line(program, args);
    SCOPED_TRACE(narrow(line));
    int count = 0;
    wchar_t** parts = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parts, nullptr);
    std::vector<std::string> split;
    for (int i = 1; i < count; ++i)
      split.push_back(narrow(parts[i]));
    EXPECT_EQ(narrow(parts[0]), narrow(program));
    LocalFree(parts);
    EXPECT_EQ(split, args);
  }
}

TEST(StartupApprovedTest, AnOddFirstByteIsSwitchedOff) {
  EXPECT_TRUE(approved(std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_TRUE(approved(std::string("\x06\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_FALSE(approved(std::string("\x03\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_FALSE(approved(std::string("\x07\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_TRUE(approved(""));
}

// Each test its own entry name, removed again at the end.
class RegistryAutostartTest : public ::testing::Test {
 protected:
  ~RegistryAutostartTest() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RegistryAutostart::kRunKey, name.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, RegistryAutostart::kApprovedKey, name.c_str());
  }

  std::optional<std::wstring> run_value() const {
    wchar_t data[1024];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, RegistryAutostart::kRunKey, name.c_str(), RRF_RT_REG_SZ,
                     nullptr, data, &size) != ERROR_SUCCESS)
      return std::nullopt;
    return std::wstring(data);
  }

  void switch_in_task_manager(unsigned char first_byte) const {
    unsigned char data[12] = {first_byte};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, RegistryAutostart::kApprovedKey, name.c_str(),
                              REG_BINARY, data, sizeof data),
              ERROR_SUCCESS);
  }

  std::wstring name = L"Tarnwick Test " + std::to_wstring(GetCurrentProcessId());
  std::optional<std::vector<std::string>> args = std::vector<std::string>{"--minimized"};
  RegistryAutostart autostart{narrow(name), LR"(C:\Program Files\Tarnwick\tarnwick.exe)",
                              [this] { return args; }};
};

TEST_F(RegistryAutostartTest, TheRunValueIsWrittenReadAndRemoved) {
  EXPECT_FALSE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(run_value(), LR"("C:\Program Files\Tarnwick\tarnwick.exe" --minimized)");
  EXPECT_TRUE(autostart.is_enabled().value());
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_EQ(run_value(), std::nullopt);
  EXPECT_FALSE(autostart.is_enabled().value());
  EXPECT_TRUE(autostart.disable().ok());  // nothing left to remove
}

TEST_F(RegistryAutostartTest, AnEntrySwitchedOffInTaskManagerIsDisabledUntilEnabledAgain) {
  ASSERT_TRUE(autostart.enable().ok());
  switch_in_task_manager(0x03);
  EXPECT_FALSE(autostart.is_enabled().value());
  switch_in_task_manager(0x02);
  EXPECT_TRUE(autostart.is_enabled().value());

  switch_in_task_manager(0x03);
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(autostart.is_enabled().value());
}

TEST_F(RegistryAutostartTest, BeforeTheServiceIsRegisteredNothingIsWritten) {
  args = std::nullopt;
  const Result<void> enabled = autostart.enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_EQ(enabled.error(), "start at login is not available: the service was not registered");
  EXPECT_EQ(run_value(), std::nullopt);
}

}  // namespace
}  // namespace tarnwick::windows
