#include "platform/linux/gtk/local_socket_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::InstanceRequest;
using host::InstanceRole;

// Runs the main loop until `done` holds; false after `within`.
bool serve_until(const std::function<bool()>& done, Millis within = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    while (g_main_context_iteration(nullptr, FALSE))
      continue;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class LocalSocketInstanceTest : public ::testing::Test {
 protected:
  LocalSocketInstance::Options options(Clock& with) {
    return {.folder = folder, .log = log, .clock = with};
  }

  // Another start of the program in a process of its own: it claims with the same names and
  // ends with the number of the role it found (99: the claim failed). With `hold`, a first copy
  // keeps its claim, says so on `ready_fd`, and waits to be killed.
  pid_t start_another(bool hold = false, int ready_fd = -1,
                      InstanceRequest request = InstanceRequest::Show) {
    const pid_t pid = fork();
    if (pid != 0)
      return pid;
    RealClock own_clock;
    MemoryLog own_log;
    LocalSocketInstance::Options own = options(own_clock);
    LocalSocketInstance instance({.folder = own.folder, .log = own_log, .clock = own_clock});
    const Result<host::InstanceClaim> claimed = instance.claim(request);
    if (hold && claimed) {
      const char ready = 'r';
      if (write(ready_fd, &ready, 1) == 1)
        pause();
    }
    _exit(claimed ? static_cast<int>(claimed.value().role) : 99);
  }

  // A first copy in a process of its own, holding its claim until it is killed; -1 when it could
  // not claim.
  pid_t start_holder() {
    int ready[2];
    if (pipe(ready) != 0)
      return -1;
    const pid_t holder = start_another(true, ready[1]);
    // Only the holder's end stays open: one that cannot claim ends, and the read with it.
    close(ready[1]);
    char byte = 0;
    const bool holds = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!holds)
      waitpid(holder, nullptr, 0);
    return holds ? holder : -1;
  }

  static std::optional<InstanceRole> role_found_by(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 2)
      return std::nullopt;
    return static_cast<InstanceRole>(WEXITSTATUS(status));
  }

  // A first copy that claims and keeps every request it is handed in `received`.
  std::unique_ptr<LocalSocketInstance> recording_copy() {
    auto first = std::make_unique<LocalSocketInstance>(options(clock));
    EXPECT_TRUE(first->claim(InstanceRequest::Show).ok());
    first->on_request([this](InstanceRequest request) { received.push_back(request); });
    return first;
  }

  TempFolder data;
  // The data folder both sides claim.
  fs::path folder = data.path();
  MemoryLog log;
  RealClock clock;
  std::vector<InstanceRequest> received;
};

TEST_F(LocalSocketInstanceTest, ALaterStartInItsOwnProcessHandsOverToTheFirst) {
  LocalSocketInstance first(options(clock));
  const Result<host::InstanceClaim> claimed = first.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);

  // A start during the first one's start-up: its request waits until the first one listens.
  EXPECT_EQ(role_found_by(start_another()), InstanceRole::HandedOver);
  int shown = 0;
  first.on_request([&shown](InstanceRequest) { ++shown; });
  EXPECT_TRUE(serve_until([&] { return shown == 1; }));

  EXPECT_EQ(role_found_by(start_another()), InstanceRole::HandedOver);
  EXPECT_TRUE(serve_until([&] { return shown == 2; }));
  EXPECT_TRUE(log.lines().empty());
}

// The store makes its folder on the first save; the claim needs it before. A folder deeper than
// a socket's address can name still takes the socket.
TEST_F(LocalSocketInstanceTest, TheDataFolderIsMadeAndTakesTheClaimWhateverItsPathsLength) {
  folder = data.path() / std::string(80, 'a') / std::string(80, 'b') / "app.test";
  LocalSocketInstance first(options(clock));
  const Result<host::InstanceClaim> claimed = first.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(first.lock_path(), folder / "instance.lock");
  EXPECT_TRUE(fs::exists(first.lock_path()));
  EXPECT_TRUE(fs::is_socket(first.socket_path()));

  EXPECT_EQ(role_found_by(start_another()), InstanceRole::HandedOver);
  int shown = 0;
  first.on_request([&shown](InstanceRequest) { ++shown; });
  EXPECT_TRUE(serve_until([&] { return shown == 1; }));
}

TEST_F(LocalSocketInstanceTest, AClaimThatCannotBeMadeFailsWithTheReason) {
  std::ofstream(data.path() / "a-file") << "not a folder";
  fs::create_directories(data.path() / "locked" / "instance.lock");
  const std::pair<fs::path, std::string> cases[] = {
      {data.path() / "a-file",
       "cannot open " + (data.path() / "a-file").string() + ": Not a directory"},
      {data.path() / "locked",
       "cannot open " + (data.path() / "locked" / "instance.lock").string() + ": Is a directory"},
  };
  for (const auto& [where, reason] : cases) {
    SCOPED_TRACE(where);
    folder = where;
    LocalSocketInstance refused(options(clock));
    const Result<host::InstanceClaim> claimed = refused.claim(InstanceRequest::Show);
    ASSERT_FALSE(claimed.ok());
    EXPECT_EQ(claimed.error(), reason);
  }
}

TEST_F(LocalSocketInstanceTest, ACrashedCopyBlocksNoStart) {
  const pid_t crashing = start_holder();
  ASSERT_GT(crashing, 0);
  {
    LocalSocketInstance while_it_runs(options(clock));
    const Result<host::InstanceClaim> claimed = while_it_runs.claim(InstanceRequest::Show);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_EQ(claimed.value().role, InstanceRole::HandedOver);
  }

  // Killed: its lock goes with it, its socket stays behind.
  kill(crashing, SIGKILL);
  waitpid(crashing, nullptr, 0);
  LocalSocketInstance next(options(clock));
  ASSERT_TRUE(fs::exists(next.socket_path()));
  const Result<host::InstanceClaim> claimed = next.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);

  int shown = 0;
  next.on_request([&shown](InstanceRequest) { ++shown; });
  EXPECT_EQ(role_found_by(start_another()), InstanceRole::HandedOver);
  EXPECT_TRUE(serve_until([&] { return shown == 1; }));
}

// A start that connects and sends `bytes` (none, or no line end), kept open.
int connect_silently(const fs::path& path, const std::string& bytes = "") {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  return fd;
}

// Sends raw bytes to the running copy's socket, then closes.
void send_raw(const fs::path& path, const std::string& bytes) {
  close(connect_silently(path, bytes));
}

TEST_F(LocalSocketInstanceTest, OnlyTheExactLinesReachTheHandler) {
  const std::unique_ptr<LocalSocketInstance> first = recording_copy();
  struct Case {
    std::string bytes;
    std::optional<InstanceRequest> request;
  };
  const Case cases[] = {
      {"show\n", InstanceRequest::Show},
      {"quit\n", InstanceRequest::Quit},
      {"shows\n", std::nullopt},
      {"show", std::nullopt},
      {"quit", std::nullopt},
      {"", std::nullopt},
      {std::string(200, 's'), std::nullopt},
      {"\nshow\n", std::nullopt},
      {"show\nshow\n", InstanceRequest::Show},
      {"quit\nshow\n", InstanceRequest::Quit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    log.clear();
    received.clear();
    send_raw(first->socket_path(), c.bytes);
    if (c.request) {
      EXPECT_TRUE(serve_until([&] { return !received.empty(); }));
      EXPECT_EQ(received, std::vector{*c.request});
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_TRUE(serve_until([&] { return !log.lines().empty(); }));
      EXPECT_TRUE(received.empty());
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.lines()[0].starts_with(
          "[Instance] Refused a request that is not \"show\" or \"quit\""))
          << log.lines()[0];
    }
  }
}

Millis since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
}

std::size_t dropped(const MemoryLog& log) {
  std::size_t count = 0;
  for (const std::string& line : log.lines())
    count += line.starts_with("[Instance] Dropped a start that sent no request within 2 s") ? 1 : 0;
  return count;
}

// A start that sends nothing, or trickles its line, holds the channel two seconds at most, and
// others are served meanwhile.
TEST_F(LocalSocketInstanceTest, ASilentStartIsDroppedAfterTwoSecondsAndOthersAreServedMeanwhile) {
  const std::unique_ptr<LocalSocketInstance> first = recording_copy();
  const auto connected = std::chrono::steady_clock::now();
  const int silent = connect_silently(first->socket_path());
  const int trickling = connect_silently(first->socket_path(), "sh");

  send_raw(first->socket_path(), "show\n");
  EXPECT_TRUE(serve_until([&] { return received.size() == 1; }));
  EXPECT_LT(since(connected), Millis(1000));

  EXPECT_TRUE(serve_until([&] { return dropped(log) == 2; })) << log.lines().size();
  EXPECT_GE(since(connected), Millis(2000));
  EXPECT_LT(since(connected), Millis(4000));
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "[Instance] Dropped a start that sent no request within 2 s (0 bytes)",
                "[Instance] Dropped a start that sent no request within 2 s (2 bytes)"}));
  char byte = 0;
  EXPECT_EQ(read(silent, &byte, 1), 0);
  EXPECT_EQ(read(trickling, &byte, 1), 0);
  close(silent);
  close(trickling);

  send_raw(first->socket_path(), "quit\n");
  EXPECT_TRUE(serve_until([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector{InstanceRequest::Show, InstanceRequest::Quit}));
}

// More silent starts than are read at a time: the rest wait in the backlog, a real request among
// them is served as soon as the first ones' two seconds are over.
TEST_F(LocalSocketInstanceTest, SilentStartsBeyondTheCapDelayARealRequestOnlyUntilTheirTimeIsUp) {
  const std::unique_ptr<LocalSocketInstance> first = recording_copy();
  const auto connected = std::chrono::steady_clock::now();
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i)
    silent.push_back(connect_silently(first->socket_path()));
  // Read in: eight of them.
  serve_until([] { return false; }, Millis(300));
  send_raw(first->socket_path(), "show\n");

  EXPECT_TRUE(serve_until([&] { return received.size() == 1; }));
  EXPECT_GE(since(connected), Millis(2000));
  EXPECT_LT(since(connected), Millis(3500));
  EXPECT_EQ(dropped(log), 8u);
  EXPECT_TRUE(serve_until([&] { return dropped(log) == 12; }));
  for (const int fd : silent)
    close(fd);
}

// A listening socket whose copy has no descriptor left stays readable: watched all the same, it
// would wake the main loop at once, again and again. Run in a process of its own, whose
// descriptors the test may use up.
TEST_F(LocalSocketInstanceTest, OutOfDescriptorsTheChannelRestsInsteadOfSpinning) {
  // The child says it is ready, the test says to go on, and the child reports; an end closed
  // early reads as the end, so neither waits for a process that has gone.
  int ready[2];
  int go[2];
  int report[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    RealClock own_clock;
    MemoryLog own_log;
    LocalSocketInstance first({.folder = folder, .log = own_log, .clock = own_clock});
    if (!first.claim(InstanceRequest::Show))
      _exit(10);
    int shown = 0;
    first.on_request([&shown](InstanceRequest) { ++shown; });
    // A beat of its own, so that a loop with nothing to do still comes round.
    const guint beat = g_timeout_add(
        100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    // The sanitizers check a virtual call's type the first time it is made, with a pipe of their
    // own: the clock's and the log's calls are made once while descriptors are left.
    const Clock* volatile opaque_clock = &own_clock;
    static_cast<void>(opaque_clock->now());
    LineLog* volatile opaque_log = &own_log;
    opaque_log->write("");
    own_log.clear();
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
      _exit(11);
    std::vector<int> filling;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
      filling.push_back(fd);
    if (errno != EMFILE || filling.empty())
      _exit(12);
    char byte = 'r';
    if (write(ready[1], &byte, 1) != 1 || read(go[0], &byte, 1) != 1)
      _exit(13);
    // A start's request waits; one second of the loop.
    int wakeups = 0;
    const auto start = std::chrono::steady_clock::now();
    while (since(start) < Millis(1000)) {
      g_main_context_iteration(nullptr, TRUE);
      ++wakeups;
    }
    const int shown_while_out = shown;
    close(filling.back());
    const auto freed = std::chrono::steady_clock::now();
    while (shown == 0 && since(freed) < Millis(5000))
      g_main_context_iteration(nullptr, TRUE);
    g_source_remove(beat);
    const std::string line = std::to_string(wakeups) + " " + std::to_string(shown_while_out) + " " +
                             std::to_string(shown) + " " +
                             (own_log.lines().empty() ? "-" : own_log.lines()[0]) + "\n";
    _exit(write(report[1], line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 14);
  }
  close(ready[1]);
  close(go[0]);
  close(report[1]);
  char byte = 0;
  if (read(ready[0], &byte, 1) == 1) {
    // Only now: the child made its socket before its descriptors ran out.
    send_raw(data.path() / "instance.socket", "show\n");
    EXPECT_EQ(write(go[1], &byte, 1), 1);
  }
  close(go[1]);
  std::string reported;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    reported.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  std::istringstream fields(reported);
  int wakeups = 0;
  int shown_while_out = 0;
  int shown = 0;
  fields >> wakeups >> shown_while_out >> shown >> std::ws;
  std::string line;
  std::getline(fields, line);
  // Ten beats and four rests; a spinning loop comes round hundreds of thousands of times.
  EXPECT_LT(wakeups, 40) << reported;
  EXPECT_EQ(shown_while_out, 0);
  EXPECT_EQ(shown, 1) << reported;
  EXPECT_EQ(line,
            "[Instance] Cannot take another start's request for now (Too many open files); trying "
            "again every 250 ms");
}

// A clock on virtual time that can let something happen at each pause.
class PausingClock final : public Clock {
 public:
  Millis now() const override { return time_.now(); }
  void sleep_for(Millis duration) override {
    time_.sleep_for(duration);
    if (on_pause)
      on_pause();
  }
  bool sleep_for(Millis duration, const CancelToken& token) override {
    return time_.sleep_for(duration, token);
  }
  std::vector<VirtualClock::Sleep> sleeps() const { return time_.sleeps(); }

  std::function<void()> on_pause;

 private:
  VirtualClock time_;
};

// The lock is held by a copy with no socket yet (between the steps of its own claim): a later
// start tries again every 50 ms for two seconds, then gives up on it.
TEST_F(LocalSocketInstanceTest, ACopyThatNeverListensIsUnansweredAfterTwoSeconds) {
  PausingClock paused;
  LocalSocketInstance later(options(paused));
  const int holder = open(later.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);

  const Result<host::InstanceClaim> claimed = later.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::Unanswered);
  EXPECT_EQ(claimed.value().reason,
            "cannot connect to " + later.socket_path().string() + ": No such file or directory");
  // The tries' timeline is the portable hand-over's (tests/host/single_instance_test.cpp).
  EXPECT_EQ(paused.now(), Millis(2000));
  close(holder);
}

TEST_F(LocalSocketInstanceTest, ACopyThatListensSoonAfterItsLockIsReached) {
  PausingClock paused;
  LocalSocketInstance later(options(paused));
  LocalSocketInstance first(options(clock));
  // The first copy holds its lock, and completes its claim during the later start's third pause.
  int pauses = 0;
  const int early_lock = open(later.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(flock(early_lock, LOCK_EX | LOCK_NB), 0);
  paused.on_pause = [&] {
    if (++pauses == 3) {
      close(early_lock);
      ASSERT_TRUE(first.claim(InstanceRequest::Show).ok());
    }
  };
  const Result<host::InstanceClaim> claimed = later.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::HandedOver);
  EXPECT_EQ(paused.sleeps().size(), 3u);
  int shown = 0;
  first.on_request([&shown](InstanceRequest) { ++shown; });
  EXPECT_TRUE(serve_until([&] { return shown == 1; }));
}

TEST_F(LocalSocketInstanceTest, WithoutAPrivateFolderTheClaimFailsAndNothingListens) {
  LocalSocketInstance unguarded({.folder = fail("no folder"), .log = log, .clock = clock});
  const Result<host::InstanceClaim> claimed = unguarded.claim(InstanceRequest::Show);
  ASSERT_FALSE(claimed.ok());
  EXPECT_EQ(claimed.error(), "no folder");
  unguarded.on_request([](InstanceRequest) { FAIL() << "nothing listens"; });
}

// A start with "--quit" in a process of its own: its request reaches the running copy's handler,
// and the running copy's requests keep their order.
TEST_F(LocalSocketInstanceTest, AQuitRequestFromAnotherProcessReachesTheHandler) {
  LocalSocketInstance first(options(clock));
  ASSERT_TRUE(first.claim(InstanceRequest::Show).ok());
  EXPECT_EQ(role_found_by(start_another(false, -1, InstanceRequest::Quit)),
            InstanceRole::HandedOver);
  EXPECT_EQ(role_found_by(start_another()), InstanceRole::HandedOver);
  first.on_request([this](InstanceRequest request) { received.push_back(request); });
  EXPECT_TRUE(serve_until([&] { return received.size() == 2; }));
  EXPECT_EQ(received, (std::vector{InstanceRequest::Quit, InstanceRequest::Show}));
}

// The waiting side of "--quit": the claim of a copy in another process is held while it runs and
// free once it has ended, however it ended.
TEST_F(LocalSocketInstanceTest, TheWaitingSideSeesTheClaimFreedWhenItsHolderEnds) {
  for (const int signal_number : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal_number);
    const pid_t holder = start_holder();
    ASSERT_GT(holder, 0);
    LocalSocketInstance quitting(options(clock));
    const Result<host::InstanceClaim> claimed = quitting.claim(InstanceRequest::Quit);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_EQ(claimed.value().role, InstanceRole::HandedOver);
    // Checked twice: a check must not take the claim for itself.
    for (int check = 0; check < 2; ++check) {
      const Result<bool> holds = quitting.other_copy_holds_claim();
      ASSERT_TRUE(holds.ok()) << holds.error();
      EXPECT_TRUE(holds.value());
    }

    kill(holder, signal_number);
    waitpid(holder, nullptr, 0);
    const Result<bool> holds = quitting.other_copy_holds_claim();
    ASSERT_TRUE(holds.ok()) << holds.error();
    EXPECT_FALSE(holds.value());
  }
}

// A holder that never ends: the portable wait gives up after ten seconds of virtual time, with
// the real lock held all along.
TEST_F(LocalSocketInstanceTest, ACopyThatDoesNotEndKeepsTheQuittingStartWaitingThenFailing) {
  const pid_t holder = start_holder();
  ASSERT_GT(holder, 0);
  VirtualClock waited;
  LocalSocketInstance quitting(options(waited));
  const std::vector<std::string> args = {"tarnwick", "--quit"};
  EXPECT_EQ(host::quit_running_copy_if_asked(args, quitting, waited, log), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[Instance] The running copy was asked to quit "
                                                  "but is still running after 10 s"});
  EXPECT_EQ(waited.now(), host::kQuitWithin);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

TEST_F(LocalSocketInstanceTest, WithoutALockFileNoOtherCopyHoldsTheClaim) {
  LocalSocketInstance quitting(options(clock));
  const Result<bool> holds = quitting.other_copy_holds_claim();
  ASSERT_TRUE(holds.ok()) << holds.error();
  EXPECT_FALSE(holds.value());
  EXPECT_FALSE(fs::exists(quitting.lock_path()));
}

}  // namespace
}  // namespace tarnwick::linux_desktop
