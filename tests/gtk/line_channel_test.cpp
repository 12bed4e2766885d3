// The program's channel to its views' process: JSON lines over a socket, read on the main loop.

#include "platform/linux/gtk/line_channel.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tarnwick::linux_desktop {
namespace {

using namespace std::chrono_literals;

// Runs the default main loop until the condition holds or the time is up.
bool iterate_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// One channel on one end of a socket; the test writes and reads the other end itself.
class LineChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0);
    channel_ = LineChannel::open(
        ends_[0], [this](const Json& message) { received_.push_back(message); },
        [this] { ++closed_; });
  }
  void TearDown() override {
    if (ends_[1] >= 0)
      close(ends_[1]);
  }

  void write_raw(const std::string& bytes) {
    ASSERT_EQ(write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  std::string read_raw() {
    char buffer[4096];
    const ssize_t count = read(ends_[1], buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "";
  }

  int ends_[2] = {-1, -1};
  std::shared_ptr<LineChannel> channel_;
  std::vector<Json> received_;
  int closed_ = 0;
};

TEST_F(LineChannelTest, HandsOnEachWholeLineInOrderWhateverPiecesItComesIn) {
  write_raw(R"({"ev":"log","line":"one"})"
            "\n"
            R"({"ev":"log",)");
  ASSERT_TRUE(iterate_until([&] { return received_.size() == 1; }));
  // The rest of the second line, a line that is not JSON (dropped), and a third.
  write_raw(R"("line":"two"})"
            "\nnot json\n"
            R"({"ev":"close","label":"popup"})"
            "\n");
  ASSERT_TRUE(iterate_until([&] { return received_.size() == 3; }));
  EXPECT_EQ(received_[0], (Json{{"ev", "log"}, {"line", "one"}}));
  EXPECT_EQ(received_[1], (Json{{"ev", "log"}, {"line", "two"}}));
  EXPECT_EQ(received_[2], (Json{{"ev", "close"}, {"label", "popup"}}));
  EXPECT_EQ(closed_, 0);
}

TEST_F(LineChannelTest, SendsOneLinePerMessage) {
  EXPECT_TRUE(channel_->send({{"op", "show"}, {"label", "settings"}}));
  EXPECT_TRUE(channel_->send({{"op", "emit"}, {"script", "a\nb"}}));
  EXPECT_EQ(read_raw(),
            "{\"label\":\"settings\",\"op\":\"show\"}\n"
            "{\"op\":\"emit\",\"script\":\"a\\nb\"}\n");
}

TEST_F(LineChannelTest, TellsOnceWhenTheOtherEndGoesAndThenDropsWhatIsSent) {
  close(ends_[1]);
  ends_[1] = -1;
  ASSERT_TRUE(iterate_until([&] { return closed_ == 1; }));
  EXPECT_FALSE(channel_->is_open());
  EXPECT_FALSE(channel_->send({{"op", "show"}}));
  for (int i = 0; i < 10; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(closed_, 1);
}

TEST_F(LineChannelTest, ClosedFromThisSideItSaysNothingAndTheOtherEndSeesTheEnd) {
  channel_->close();
  EXPECT_FALSE(channel_->is_open());
  EXPECT_FALSE(channel_->send({{"op", "show"}}));
  EXPECT_EQ(read_raw(), "");  // end of file
  for (int i = 0; i < 10; ++i)
    g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(closed_, 0);
}

}  // namespace
}  // namespace tarnwick::linux_desktop
