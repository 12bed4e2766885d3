// The program's channel to its views' process: JSON lines over a socket, read on the main loop.

#include "platform/linux/gtk/line_channel.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
        [this] { ++closed_; }, log_, kMaxLine);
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

  // Small, so that a test passes it with a few reads.
  static constexpr std::size_t kMaxLine = 16 * 1024;

  int ends_[2] = {-1, -1};
  MemoryLog log_;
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
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{
                "[Shell] a line of the views' channel that is not JSON was dropped"}));
}

// A page's text may carry a lone surrogate, which the web engine hands on as bytes that are not
// UTF-8; sent as it is, the writing threw and ended the process.
TEST_F(LineChannelTest, TextThatIsNotUtf8IsSentWithReplacementCharacters) {
  EXPECT_TRUE(channel_->send({{"ev", "message"},
                              {"text",
                               "a\xED\xA0\x80"
                               "b\xFF"}}));
  const std::string line = read_raw();
  ASSERT_TRUE(line.ends_with("\n"));
  const Json sent = Json::parse(line);  // (the parser refuses text that is not UTF-8)
  // (one replacement per byte of the surrogate)
  EXPECT_EQ(sent["text"],
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST_F(LineChannelTest, ALineLongerThanTheBoundIsDroppedOnceAndTheNextOneArrives) {
  const std::string long_line =
      R"({"ev":"log","line":")" + std::string(3 * kMaxLine, 'x') + "\"}\n";
  // In pieces of the size a read takes, as a sender writes it.
  for (std::size_t at = 0; at < long_line.size(); at += 4096)
    write_raw(long_line.substr(at, 4096));
  write_raw(R"({"ev":"log","line":"after"})"
            "\n");
  ASSERT_TRUE(iterate_until([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_[0], (Json{{"ev", "log"}, {"line", "after"}}));
  EXPECT_EQ(log_.lines(),
            (std::vector<std::string>{"[Shell] a line of the views' channel longer than " +
                                      std::to_string(kMaxLine) + " bytes was dropped"}));
  EXPECT_TRUE(channel_->is_open());
}

// Lines as a splitter hands them on, with what it examined and kept.
struct Split {
  std::vector<std::string> lines;
  int overflows = 0;
  std::size_t most_buffered = 0;
};

Split split(LineSplitter& splitter, std::string_view stream, std::size_t piece) {
  Split result;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    splitter.feed(
        stream.substr(at, piece),
        [&](std::string_view line) {
          result.lines.emplace_back(line);
          return true;
        },
        [&] { ++result.overflows; });
    result.most_buffered = std::max(result.most_buffered, splitter.buffered());
  }
  return result;
}

TEST(LineSplitterTest, ALongLineInManySmallPiecesIsLookedAtOnce) {
  // 48 MB in reads of 16 KiB: searched from the start of the line after each read, this took
  // seconds (3,000 reads over a growing buffer).
  const std::size_t length = 48 * 1000 * 1000;
  std::string stream(length, 'x');
  stream += "\nshort\n";
  LineSplitter splitter(64 * 1000 * 1000);
  const Split result = split(splitter, stream, 16384);
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_EQ(result.lines[0].size(), length);
  EXPECT_EQ(result.lines[1], "short");
  EXPECT_EQ(splitter.examined(), stream.size());
  EXPECT_EQ(splitter.buffered(), 0u);
}

TEST(LineSplitterTest, AnOverLongLineIsDroppedWithoutKeepingMoreThanTheBound) {
  struct Case {
    std::string stream;
    std::size_t piece;
    std::vector<std::string> lines;
    int overflows;
  };
  const std::string over(1000, 'x');
  const std::vector<Case> cases = {
      // Ended within one piece, in many pieces, the bound exactly, and a line right after it.
      {"a\n" + over + "\nb\n", 4096, {"a", "b"}, 1},
      {"a\n" + over + "\nb\n", 7, {"a", "b"}, 1},
      {std::string(100, 'y') + "\n", 7, {std::string(100, 'y')}, 0},
      {over + over + "\n" + over + "\nc\n", 13, {"c"}, 2},
      // Not ended yet: dropped as soon as it passes the bound, nothing more is kept.
      {over + over, 9, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream.substr(0, 8) + " in pieces of " + std::to_string(c.piece));
    LineSplitter splitter(100);
    const Split result = split(splitter, c.stream, c.piece);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.overflows, c.overflows);
    EXPECT_LE(result.most_buffered, 100u);
    EXPECT_EQ(splitter.examined(), c.stream.size());
  }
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
