#include "platform/windows/webview2_view_host.h"

#include <gtest/gtest.h>

#include "core/executor.h"
#include "host/app_config.h"
#include "host/capabilities.h"
#include "platform/windows/registry_autostart.h"
#include "platform/windows/webview2_loader.h"

namespace tarnwick::windows {
namespace {

namespace fs = std::filesystem;

// The view host on the SDK's own loader, as the program would make it; under Wine there is no
// runtime, which is the one path of the COM glue that can run here.
class WebView2ViewHostTest : public ::testing::Test {
 protected:
  static fs::path sdk_folder() {
    const Result<std::wstring> self = own_executable();
    EXPECT_TRUE(self.ok()) << self.error();
    return fs::path(self.ok() ? self.value() : L"").parent_path() / "webview2-sdk";
  }

  Result<WebView2Loader> loader = WebView2Loader::load(sdk_folder());
  InlineExecutor executor;
  host::Dispatcher dispatcher{executor, host::default_capability()};
  MemoryLog log;
};

TEST_F(WebView2ViewHostTest, WithoutARuntimeEveryPageIsRefusedWithItsReason) {
  ASSERT_TRUE(loader.ok()) << loader.error();
  WebView2ViewHost views({
      .create_environment = loader.value().create_environment(),
      .user_data_folder = fs::temp_directory_path() / "tarnwick-webview2-test",
      .dispatcher = dispatcher,
      .assets = {},
      .content_security_policy = host::content_security_policy(),
      .log = log,
  });
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);

  const Result<void> first =
      views.load(window, "settings", "https://tarnwick.localhost/index.html");
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().starts_with(
      "The web views cannot be shown: their environment cannot be made: "))
      << first.error();
  // The environment is not asked for again: every later page gets the same answer at once.
  const Result<void> second =
      views.load(window, "popup", "https://tarnwick.localhost/index.html#/popup");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "The web views cannot be shown: their environment could not be made");

  // A window without a page takes the rest without effect.
  views.run_script(window, "window.__tarnwickReceive('{}');");
  views.resize(window);
  views.focus(window);
  views.release(window);
  EXPECT_TRUE(log.lines().empty());
  DestroyWindow(window);
}

}  // namespace
}  // namespace tarnwick::windows
