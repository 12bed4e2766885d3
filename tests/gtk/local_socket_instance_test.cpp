#include "platform/linux/gtk/local_socket_instance.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "temp_folder.h"

namespace tarnwick::linux_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using host::InstanceRequest;
using host::InstanceRole;

Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end())
      return std::nullopt;
    return found->second;
  };
}

TEST(InstanceFolder, TheRuntimeFolderOrAPrivateOneUnderTheTemporaryFolder) {
  TempFolder root;
  const std::string uid = std::to_string(getuid());
  const fs::path open_runtime = root.path() / "open-run";
  fs::create_directory(open_runtime);
  fs::permissions(open_runtime, fs::perms(0755));
  const fs::path open_temporary = root.path() / "open-tmp";
  fs::create_directories(open_temporary / ("app.test-" + uid));
  fs::permissions(open_temporary / ("app.test-" + uid), fs::perms(0777));
  const fs::path linked_temporary = root.path() / "linked-tmp";
  fs::create_directory(linked_temporary);
  fs::create_directory_symlink(root.path(), linked_temporary / ("app.test-" + uid));

  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<fs::path> folder;  // none: refused
    std::string error;
  };
  const std::vector<Case> cases = {
      {"the runtime folder", {{"XDG_RUNTIME_DIR", root.path().string()}}, root.path(), ""},
      {"a runtime folder others may enter",
       {{"XDG_RUNTIME_DIR", open_runtime.string()}},
       std::nullopt,
       open_runtime.string() + " is open to other users"},
      {"no runtime folder: made under TMPDIR",
       {{"TMPDIR", root.path().string()}},
       root.path() / ("app.test-" + uid),
       ""},
      {"a relative runtime folder is ignored",
       {{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", root.path().string()}},
       root.path() / ("app.test-" + uid),
       ""},
      {"a temporary folder others may enter",
       {{"TMPDIR", open_temporary.string()}},
       std::nullopt,
       (open_temporary / ("app.test-" + uid)).string() + " is open to other users"},
      {"a link where the temporary folder goes",
       {{"TMPDIR", linked_temporary.string()}},
       std::nullopt,
       (linked_temporary / ("app.test-" + uid)).string() + " is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<fs::path> folder = instance_folder(environment_of(c.variables), "app.test");
    if (c.folder) {
      ASSERT_TRUE(folder.ok()) << folder.error();
      EXPECT_EQ(folder.value(), *c.folder);
      struct stat info {};
      ASSERT_EQ(stat(folder.value().c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
    } else {
      ASSERT_FALSE(folder.ok());
      EXPECT_EQ(folder.error(), c.error);
    }
  }
}

TEST(InstanceName, OneForEachDisplayWhateverItsScreen) {
  const std::pair<std::map<std::string, std::string>, std::string> cases[] = {
      {{{"DISPLAY", ":0"}}, "app.test-display_0"},
      {{{"DISPLAY", ":0.1"}}, "app.test-display_0"},
      {{{"DISPLAY", "localhost:10.0"}}, "app.test-displaylocalhost_10"},
      {{{"DISPLAY", "/tmp/launch-x/org.x:0"}}, "app.test-display_tmp_launch_x_org_x_0"},
      {{}, "app.test-display"},
  };
  for (const auto& [variables, name] : cases)
    EXPECT_EQ(instance_name(environment_of(variables), "app.test"), name) << name;
}

// Runs the main loop until `done` holds; false after ten seconds.
bool serve_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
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
    return {.folder = runtime.path(), .name = "app.test-display_9", .log = log, .clock = with};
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
    LocalSocketInstance instance(
        {.folder = own.folder, .name = own.name, .log = own_log, .clock = own_clock});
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

  TempFolder runtime;
  MemoryLog log;
  RealClock clock;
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

// Sends raw bytes to the running copy's socket, then closes.
void send_raw(const fs::path& path, const std::string& bytes) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

TEST_F(LocalSocketInstanceTest, OnlyTheExactLinesReachTheHandler) {
  LocalSocketInstance first(options(clock));
  ASSERT_TRUE(first.claim(InstanceRequest::Show).ok());
  std::vector<InstanceRequest> received;
  first.on_request([&received](InstanceRequest request) { received.push_back(request); });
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
    send_raw(first.socket_path(), c.bytes);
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
  LocalSocketInstance unguarded(
      {.folder = fail("no folder"), .name = "app.test-display_9", .log = log, .clock = clock});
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
  std::vector<InstanceRequest> received;
  first.on_request([&received](InstanceRequest request) { received.push_back(request); });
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
