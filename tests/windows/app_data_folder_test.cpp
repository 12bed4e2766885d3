#include "platform/windows/app_data_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "host/file_store.h"

namespace tarnwick::windows {
namespace {

namespace fs = std::filesystem;

// What a folder function answers while the environment variable that usually names the known
// folder points elsewhere, beside the variable's own value.
struct Found {
  Result<fs::path> folder;
  fs::path variable;
};

Found found_with_variable_elsewhere(const wchar_t* variable,
                                    Result<fs::path> (*folder_of)(std::string_view)) {
  wchar_t original[MAX_PATH] = {};
  GetEnvironmentVariableW(variable, original, MAX_PATH);
  SetEnvironmentVariableW(variable, L"C:\\elsewhere");
  Result<fs::path> folder = folder_of("app.tarnwick.test");
  SetEnvironmentVariableW(variable, original);
  return {std::move(folder), fs::path(original)};
}

// The settings file lands in the Roaming known folder, wherever %APPDATA% points.
TEST(AppDataFolderTest, TheStoreLivesUnderTheKnownFolderNotTheEnvironment) {
  const auto [folder, original] = found_with_variable_elsewhere(L"APPDATA", app_data_folder);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), original / L"app.tarnwick.test");

  fs::remove_all(folder.value());
  host::FileStoreService service(folder.value());
  const Result<host::OpenedStore> opened = service.open("settings.json");
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(opened.value().store->set("settings", {{"enabled", true}}).ok());
  ASSERT_TRUE(opened.value().store->save().ok());
  // Saved again over the first file: the rename must replace it.
  ASSERT_TRUE(opened.value().store->set("settings", {{"enabled", false}}).ok());
  ASSERT_TRUE(opened.value().store->save().ok());

  std::ifstream saved(folder.value() / "settings.json");
  const OrderedJson content = OrderedJson::parse(saved);
  EXPECT_EQ(content, OrderedJson({{"settings", {{"enabled", false}}}}));
  EXPECT_FALSE(fs::exists(folder.value() / "settings.json.tmp"));
  saved.close();
  fs::remove_all(folder.value());
}

// The web views' data stays on this machine: the Local known folder, not the roaming one, and
// again not what %LOCALAPPDATA% says.
TEST(AppDataFolderTest, TheWebViewDataLivesUnderTheLocalKnownFolder) {
  const auto [folder, original] =
      found_with_variable_elsewhere(L"LOCALAPPDATA", local_app_data_folder);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), original / L"app.tarnwick.test");
  const Result<fs::path> roaming = app_data_folder("app.tarnwick.test");
  ASSERT_TRUE(roaming.ok()) << roaming.error();
  EXPECT_NE(folder.value(), roaming.value());
}

}  // namespace
}  // namespace tarnwick::windows
