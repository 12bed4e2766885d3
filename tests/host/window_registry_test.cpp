#include "host/window_registry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::host {
namespace {

using namespace std::chrono_literals;

WindowSpec spec_of(const std::string& label, bool visible = false) {
  WindowSpec spec;
  spec.label = label;
  spec.visible = visible;
  return spec;
}

struct WindowRegistryTest : ::testing::Test {
  VirtualClock clock;
  WindowRegistry<WindowRecord> windows{clock};

  WindowRecord& add(const std::string& label, bool visible) {
    Result<WindowRecord*> added = windows.add(spec_of(label, visible));
    EXPECT_TRUE(added.ok()) << added.error();
    return *added.value();
  }
};

TEST_F(WindowRegistryTest, AWindowIsFoundByItsLabelAndALabelIsTakenOnce) {
  WindowRecord& popup = add("popup", true);
  EXPECT_TRUE(popup.shown);
  EXPECT_FALSE(add("loading", false).shown);
  EXPECT_EQ(windows.find("popup"), &popup);
  EXPECT_EQ(windows.find("settings"), nullptr);
  EXPECT_EQ(windows.existing("settings").error(), "window not found: settings");
  EXPECT_EQ(windows.add(spec_of("popup")).error(), "a window with label `popup` already exists");
  EXPECT_TRUE(windows.erase("popup"));
  EXPECT_FALSE(windows.erase("popup"));
  EXPECT_EQ(windows.existing("popup").error(), "window not found: popup");
}

TEST_F(WindowRegistryTest, APageIsWantedWhileItsWindowIsShownOrPrepared) {
  WindowRecord& popup = add("popup", false);
  WindowRecord& loading = add("loading", false);
  EXPECT_FALSE(windows.any_wanted());
  loading.prepared = true;
  EXPECT_TRUE(windows.any_wanted());
  windows.hide(loading);
  EXPECT_FALSE(loading.prepared);
  EXPECT_FALSE(windows.any_wanted());
  popup.shown = true;
  EXPECT_TRUE(windows.any_wanted());
  windows.hide(popup);
  EXPECT_FALSE(windows.any_wanted());
}

// One window's page through hides, a repeated hide, a show that keeps it, and the timer.
TEST_F(WindowRegistryTest, AHiddenPageGoesAfterTheGraceOfItsFirstHideUnlessItIsKept) {
  WindowRecord& popup = add("popup", true);
  // Without a page there is nothing to release.
  EXPECT_EQ(windows.hide(popup), std::nullopt);
  EXPECT_EQ(popup.release_due, std::nullopt);

  popup.has_page = true;
  EXPECT_EQ(windows.hide(popup), kViewReleaseGrace);
  EXPECT_EQ(popup.release_due, 1000ms);
  // Hidden again meanwhile: the release waiting keeps its time.
  clock.advance(400ms);
  EXPECT_EQ(windows.hide(popup), std::nullopt);
  EXPECT_EQ(popup.release_due, 1000ms);
  // Shown before it went: the page stays, and the timer finds nothing waiting.
  clock.advance(200ms);
  EXPECT_TRUE(popup.keep());
  EXPECT_FALSE(popup.keep());
  EXPECT_FALSE(popup.release_fired());

  clock.advance(100ms);
  EXPECT_EQ(windows.hide(popup), kViewReleaseGrace);
  EXPECT_EQ(popup.release_due, 1700ms);
  EXPECT_TRUE(popup.release_fired());
  EXPECT_EQ(popup.release_due, std::nullopt);
  EXPECT_FALSE(popup.release_fired());
}

TEST_F(WindowRegistryTest, TheGraceIsTheRegistrys) {
  WindowRegistry<WindowRecord> quick{clock, 30ms};
  WindowRecord& loading = *quick.add(spec_of("loading")).value();
  loading.has_page = true;
  clock.advance(5ms);
  EXPECT_EQ(quick.hide(loading), 30ms);
  EXPECT_EQ(loading.release_due, 35ms);
}

}  // namespace
}  // namespace tarnwick::host
