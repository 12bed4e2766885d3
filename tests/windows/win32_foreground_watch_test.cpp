#include "platform/windows/win32_foreground_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "windows/test_windows.h"

namespace tarnwick::windows {
namespace {

using std::chrono::milliseconds;

// The watch on the test's thread; the windows of "another application" on their own thread.
class Win32ForegroundWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Asked first: Wine's SetForegroundWindow does not always take, and there the program polls.
    Result<std::unique_ptr<Win32ForegroundWatch>> opened = Win32ForegroundWatch::open();
    if (!opened.ok() && opened.error() == kUnderWine)
      GTEST_SKIP() << kUnderWine;
    ASSERT_TRUE(opened.ok()) << opened.error();
    watch = std::move(opened).value();
    ASSERT_TRUE(bring_to_front(windows.target()));
    drain();
  }

  // As the program restores a window: a thread that is not the foreground one may move the
  // front only with its input attached to that thread.
  bool bring_to_front(HWND window) {
    const DWORD front = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
    const bool attached = AttachThreadInput(GetCurrentThreadId(), front, TRUE);
    SetForegroundWindow(window);
    if (attached)
      AttachThreadInput(GetCurrentThreadId(), front, FALSE);
    return eventually([&] { return GetForegroundWindow() == window; });
  }

  bool changed(milliseconds limit) {
    const Result<bool> change = watch->wait_for_change(limit);
    EXPECT_TRUE(change.ok()) << (change.ok() ? "" : change.error());
    return change.ok() && change.value();
  }

  // Takes what came so far, so the next wait sees only what a test does next.
  void drain() {
    while (changed(milliseconds(100))) {
    }
  }

  TestWindows windows;
  std::unique_ptr<Win32ForegroundWatch> watch;
};

TEST_F(Win32ForegroundWatchTest, ReportsAnotherWindowComingToTheFront) {
  ASSERT_TRUE(bring_to_front(windows.other()));
  EXPECT_TRUE(changed(milliseconds(3000)));
  drain();
  ASSERT_TRUE(bring_to_front(windows.target()));
  EXPECT_TRUE(changed(milliseconds(3000)));
}

TEST_F(Win32ForegroundWatchTest, ReportsANewTitleOfTheWindowInFrontOnly) {
  drain();
  // A window behind renaming itself is no change to look at.
  SetWindowTextW(windows.other(), L"Tarnwick Other, renamed");
  EXPECT_FALSE(changed(milliseconds(300)));
  SetWindowTextW(windows.target(), L"Tarnwick Target, renamed");
  EXPECT_TRUE(changed(milliseconds(3000)));
  // And the title watch moves with the front.
  ASSERT_TRUE(bring_to_front(windows.other()));
  drain();
  SetWindowTextW(windows.other(), L"Tarnwick Other, in front");
  EXPECT_TRUE(changed(milliseconds(3000)));
}

TEST_F(Win32ForegroundWatchTest, OneWatchPerProcess) {
  const Result<std::unique_ptr<Win32ForegroundWatch>> second = Win32ForegroundWatch::open();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "The foreground is watched already");
}

}  // namespace
}  // namespace tarnwick::windows
