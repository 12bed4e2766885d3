#include "platform/windows/webview2_loader.h"

#include <gtest/gtest.h>

#include "platform/windows/registry_autostart.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder() {
    path_ =
        fs::temp_directory_path() / ("tarnwick-loader-" + std::to_string(GetCurrentProcessId()) +
                                     "-" + std::to_string(GetTickCount64()));
    fs::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

fs::path system_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, length));
}

fs::path test_folder() {
  const Result<std::wstring> self = own_executable();
  EXPECT_TRUE(self.ok()) << self.error();
  return fs::path(self.ok() ? self.value() : L"").parent_path();
}

// A program folder without the loader: the start gets the program's message.
TEST(WebView2LoaderTest, AMissingLoaderGetsTheProgramsOwnMessage) {
  ScratchFolder scratch;
  const fs::path& folder = scratch.path();

  const Result<WebView2Loader> loaded = WebView2Loader::load(folder);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "The web views cannot be shown: their loader " +
                                narrow((folder / kWebView2LoaderFile).wstring()) +
                                " cannot be loaded (" + system_text(ERROR_MOD_NOT_FOUND) +
                                "). Reinstall Tarnwick to restore it.");
}

TEST(WebView2LoaderTest, AnotherLibraryUnderTheLoadersNameIsRefused) {
  ScratchFolder folder;
  fs::copy_file(system_folder() / L"version.dll", folder.path() / kWebView2LoaderFile);
  const Result<WebView2Loader> loaded = WebView2Loader::load(folder.path());
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "The web views cannot be shown: " +
                                narrow((folder.path() / kWebView2LoaderFile).wstring()) +
                                " is not the WebView2 loader the program needs. Reinstall "
                                "Tarnwick to restore it.");
}

// The SDK's own x64 loader (the build puts it in a folder beside the tests), as the program
// ships it. Its entries are found, and asked for the runtime it finds none under Wine: the
// program then takes the path without web views.
TEST(WebView2LoaderTest, TheSdksLoaderOffersTheEnvironmentAndFindsNoRuntimeUnderWine) {
  const fs::path folder = test_folder() / "webview2-sdk";
  ASSERT_TRUE(fs::exists(folder / kWebView2LoaderFile)) << folder;
  const Result<WebView2Loader> loaded = WebView2Loader::load(folder);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_NE(loaded.value().create_environment(), nullptr);
  const Result<std::string> runtime = loaded.value().runtime_version();
  ASSERT_FALSE(runtime.ok()) << "a runtime under Wine: " << runtime.value();
  EXPECT_TRUE(runtime.error().starts_with("the WebView2 runtime is not installed"))
      << runtime.error();
}

}  // namespace
}  // namespace tarnwick::windows
