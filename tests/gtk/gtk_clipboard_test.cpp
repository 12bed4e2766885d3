// The clipboard on a private X server, GTK in this process: reads on a worker while the main loop
// stands still, as when it is busy, follow whoever owns CLIPBOARD.

#include "x_session.h"  // first: the X headers' macros would break the test framework's names

#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "platform/linux/gtk/gtk_clipboard.h"

namespace tarnwick::linux_desktop {
namespace {

using namespace std::chrono_literals;
using x11::SelectionOwner;
using x11::XSession;

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TARNWICK_REQUIRE_X_SESSION(display_name);
    setenv("DISPLAY", display_name.c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    clipboard = std::make_unique<GtkClipboard>(main);
  }

  // A read on a worker without the main loop running. A read that waits for it anyway fails
  // the test, and is then let finish.
  Result<std::string> read_elsewhere() {
    std::future<Result<std::string>> read =
        std::async(std::launch::async, [&] { return clipboard->read_text(); });
    if (read.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the read waited for the main loop";
      while (read.wait_for(0s) != std::future_status::ready)
        gtk_main_iteration_do(FALSE);
    }
    return read.get();
  }

  std::string display_name;
  MainThread main;
  std::unique_ptr<GtkClipboard> clipboard;
};

TEST_F(GtkClipboardTest, AReadAnswersTheTextOfWhoeverOwnsTheClipboardNow) {
  ASSERT_TRUE(clipboard->write_text("\u00DCbersetzung \U0001F600").ok());
  EXPECT_EQ(read_elsewhere().value(), "\u00DCbersetzung \U0001F600");
  // On the main thread the read goes through GTK.
  EXPECT_EQ(clipboard->read_text().value(), "\u00DCbersetzung \U0001F600");

  {
    const SelectionOwner other(display_name, "fremder Text", SelectionOwner::Answer::kUtf8,
                               "CLIPBOARD");
    EXPECT_EQ(read_elsewhere().value(), "fremder Text");
  }
  // Nobody owns it once the other application is gone.
  EXPECT_EQ(read_elsewhere().value(), "");

  ASSERT_TRUE(clipboard->write_text("").ok());
  EXPECT_EQ(read_elsewhere().value(), "");
  ASSERT_TRUE(clipboard->write_text("zweite \u00DCbersetzung").ok());
  EXPECT_EQ(read_elsewhere().value(), "zweite \u00DCbersetzung");
}

TEST_F(GtkClipboardTest, AnOwnerWithoutTextIsNothingCopiedAndASilentOneAFailure) {
  {
    const SelectionOwner no_text(display_name, "unreachable", SelectionOwner::Answer::kNoText,
                                 "CLIPBOARD");
    const Result<std::string> read = read_elsewhere();
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read.value(), "");
  }
  const SelectionOwner silent(display_name, "never sent", SelectionOwner::Answer::kSilent,
                              "CLIPBOARD");
  const Result<std::string> read = read_elsewhere();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "The owner of the CLIPBOARD selection did not answer within 1000 ms");
}

}  // namespace
}  // namespace tarnwick::linux_desktop
