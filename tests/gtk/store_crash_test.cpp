// The store file and the keyring under a writer killed at random moments while it saves: after
// every kill the file is the last whole record or the one before, and its key resolves in the
// real keyring, both for this test and for the next run of the writer.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "core/json.h"
#include "file_text.h"
#include "host/durable_file.h"
#include "platform/linux/gtk/secrets_secret_service.h"
#include "session_bus.h"
#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kKills = 250;
constexpr const char* kIdentifier = "app.tarnwick.crash";

using testing::file_text;

constexpr const char* kSaving = "[Settings] Saving settings:";
constexpr const char* kSaved = "[Settings] Saved successfully";

// The writer's standard output, read as it comes.
class WriterOutput {
 public:
  explicit WriterOutput(int fd) : fd_(fd) {}
  ~WriterOutput() { ::close(fd_); }
  WriterOutput(const WriterOutput&) = delete;
  WriterOutput& operator=(const WriterOutput&) = delete;

  // Reads until `part` has come `times` times, for up to `limit`; whether it has.
  bool wait_for(const std::string& part, int times, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count(part) < times) {
      pollfd ready{fd_, POLLIN, 0};
      if (std::chrono::steady_clock::now() >= deadline || (::poll(&ready, 1, 50) > 0 && !read()))
        return false;
    }
    return true;
  }
  // Reads what is left once the writer has gone.
  void drain() {
    while (read()) {
    }
  }
  int count(const std::string& part) const {
    int found = 0;
    for (std::size_t at = text_.find(part); at != std::string::npos; at = text_.find(part, at + 1))
      ++found;
    return found;
  }
  // The rest of the first line that starts with `prefix`.
  std::string after(const std::string& prefix) const {
    const std::size_t at = text_.find(prefix);
    return at == std::string::npos
               ? ""
               : text_.substr(at + prefix.size(), text_.find('\n', at) - at - prefix.size());
  }
  const std::string& text() const { return text_; }

 private:
  bool read() {
    char buffer[4096];
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got > 0)
      text_.append(buffer, static_cast<std::size_t>(got));
    return got > 0;
  }
  int fd_;
  std::string text_;
};

// The language and key of a written file; "" for a file that is not a whole record of the
// writer's.
std::string record_of(const std::string& text, SecretServiceProtection& keyring) {
  if (!OrderedJson::accept(text))
    return "";
  const OrderedJson settings = OrderedJson::parse(text).value("settings", OrderedJson());
  const OrderedJson& keys = settings.value("apiKeys", OrderedJson());
  if (!settings.is_object() || !keys.is_object() || !keys.contains("gemini") ||
      !keys["gemini"].is_object() || !settings["targetLang"].is_string())
    return "";
  Result<std::string> key = keyring.unprotect(keys["gemini"].value("protected", std::string()));
  return settings["targetLang"].get<std::string>() + " " + (key ? key.value() : "unreadable");
}

TEST(StoreUnderKills, EveryKillLeavesAWholeRecordWhoseKeyResolves) {
  TempFolder home;
  std::string reason;
  std::unique_ptr<SessionBus> bus = SessionBus::start(home.path().string(), reason);
  if (!bus)
    GTEST_SKIP() << reason;
  if (bus->spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                 "test\n") < 0 ||
      !bus->wait_for_name("org.freedesktop.secrets", 10000ms))
    GTEST_SKIP() << "gnome-keyring-daemon did not start (scripts/install-deps.sh installs it)";
  SecretServiceProtection keyring{kIdentifier, "Tarnwick"};
  // The keyring takes its name on the bus before its login collection exists.
  for (int attempt = 0; attempt < 500 && !keyring.protect("warm-up"); ++attempt)
    std::this_thread::sleep_for(20ms);

  const fs::path data = home.path() / "data";
  const fs::path file = data / "settings.json";
  std::mt19937 random(std::random_device{}());
  // A save's length, measured on the first run's first saves; the kills fall anywhere in the
  // first two saves after a load.
  std::chrono::microseconds save_length{0};
  std::string previous;  // the record the last check found: "LANG KEY"
  int saves = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const pid_t writer =
        bus->spawn({TARNWICK_STORE_WRITER, data.string(), kIdentifier}, "", {}, pipe_fds[1]);
    ::close(pipe_fds[1]);
    ASSERT_GT(writer, 0);
    WriterOutput output(pipe_fds[0]);
    ASSERT_TRUE(output.wait_for(kSaving, 1, 10s)) << output.text();
    // The writer sees the record the last check found.
    EXPECT_EQ(output.after("[StoreWriter] loaded "), previous.empty() ? "en none" : previous);

    if (save_length.count() == 0) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(output.wait_for(kSaved, 10, 10s)) << output.text();
      save_length = std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now() - start) /
                    10;
    } else {
      std::uniform_int_distribution<long> moment(0, 2 * save_length.count());
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    }
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    bus->release(writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << output.text();
    output.drain();
    saves += output.count(kSaved);

    if (!fs::exists(file)) {
      ASSERT_TRUE(previous.empty()) << "the file is gone";
      continue;
    }
    const std::string record = record_of(file_text(file), keyring);
    ASSERT_TRUE(record == "fr key-fr" || record == "de key-de")
        << "not a whole record with its key: \"" << record << "\"\n"
        << file_text(file);
    previous = record;
  }
  // At most the one leftover of the last kill.
  int temporaries = 0;
  for (const auto& entry : fs::directory_iterator(data))
    temporaries += host::is_temporary_of(file, entry.path()) ? 1 : 0;
  EXPECT_LE(temporaries, 1);
  std::cout << kKills << " kills, " << saves << " saves between them, a save taking "
            << save_length.count() << " us\n";
  // Each kill fell in the first or the second save of its run, about half of them after one.
  EXPECT_GT(saves, kKills / 4);
}

}  // namespace
}  // namespace tarnwick::linux_desktop
