#include "platform/windows/app_data_folder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "host/file_store.h"

namespace tarnwick::windows {
namespace {

namespace fs = std::filesystem;

// The settings file lands in the Roaming known folder, wherever %APPDATA% points.
TEST(AppDataFolderTest, TheStoreLivesUnderTheKnownFolderNotTheEnvironment) {
  wchar_t original[MAX_PATH] = {};
  GetEnvironmentVariableW(L"APPDATA", original, MAX_PATH);
  SetEnvironmentVariableW(L"APPDATA", L"C:\\elsewhere");
  const Result<fs::path> folder = app_data_folder("app.tarnwick.test");
  SetEnvironmentVariableW(L"APPDATA", original);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_EQ(folder.value(), fs::path(original) / L"app.tarnwick.test");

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

}  // namespace
}  // namespace tarnwick::windows
