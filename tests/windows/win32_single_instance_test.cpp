#include "platform/windows/win32_single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/windows/win32_process.h"
#include "platform/windows/win32_text.h"
#include "windows/helper_process.h"
#include "windows/test_windows.h"

namespace tarnwick::windows {
namespace {

using host::InstanceRequest;
using host::InstanceRole;

// A name of this run's own, so no other copy (nor an earlier run) is met.
std::string test_identifier() {
  return "app.tarnwick.test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(GetTickCount64());
}

// The program's message loop as the test runs it: what the pipe's thread hands over waits here
// until the test's own thread runs it.
class MainLoop {
 public:
  Win32SingleInstance::MainLoopPoster poster() {
    return [this](std::function<void()> work) {
      std::lock_guard lock(mutex_);
      posted_.push_back(std::move(work));
    };
  }
  int run_posted() {
    std::deque<std::function<void()>> posted;
    {
      std::lock_guard lock(mutex_);
      posted.swap(posted_);
    }
    for (const auto& work : posted)
      work();
    return static_cast<int>(posted.size());
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

// A data folder of the test's own, removed with everything in it.
class DataFolder {
 public:
  explicit DataFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / wide(name)) {}
  ~DataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class Win32SingleInstanceTest : public ::testing::Test {
 protected:
  Win32SingleInstance::Options options(Clock& with) {
    return {.identifier = identifier,
            .folder = data.path(),
            .log = log,
            .clock = with,
            .to_main_loop = loop.poster()};
  }
  InstanceNames names() {
    const Result<InstanceNames> found = instance_names(identifier, data.path());
    EXPECT_TRUE(found.ok()) << found.error();
    return found ? found.value() : InstanceNames{};
  }

  // Another start of the program, in a process of its own: the role its claim found.
  std::optional<InstanceRole> start_another(InstanceRequest request = InstanceRequest::Show) {
    const std::string mode = request == InstanceRequest::Quit ? "quit-instance" : "claim-instance";
    const Result<host::ProcessOutput> ran =
        Win32ProcessRunner().run({.program = helper_program().string(),
                                  .args = {mode, identifier, narrow(data.path().wstring())}});
    if (!ran || ran.value().exit_code > 2) {
      ADD_FAILURE() << (ran ? ran.value().err : ran.error());
      return std::nullopt;
    }
    return static_cast<InstanceRole>(ran.value().exit_code);
  }

  // Requests on the test's thread, kept in order.
  host::SingleInstance::RequestHandler recording() {
    return [this](InstanceRequest request) {
      EXPECT_EQ(GetCurrentThreadId(), test_thread);
      received.push_back(request);
    };
  }
  bool received_becomes(const std::vector<InstanceRequest>& expected) {
    return eventually([&] {
      loop.run_posted();
      return received == expected;
    });
  }

  std::string identifier = test_identifier();
  DataFolder data{identifier};
  MemoryLog log;
  RealClock clock;
  MainLoop loop;
  DWORD test_thread = GetCurrentThreadId();
  std::vector<InstanceRequest> received;
};

// The pipe is named after the user and the data folder, whatever the folder's spelling, not after
// the session: every session of the user that shares the folder meets the same copy.
TEST_F(Win32SingleInstanceTest, ThePipeIsNamedAfterTheUserAndTheDataFolder) {
  const InstanceNames found = names();
  const std::string user = narrow(found.user);
  EXPECT_TRUE(user.starts_with("S-1-")) << user;
  const std::string pipe = narrow(found.pipe);
  EXPECT_TRUE(pipe.starts_with("\\\\.\\pipe\\" + identifier + "-" + user + "-")) << pipe;
  EXPECT_EQ(pipe.size(), ("\\\\.\\pipe\\" + identifier + "-" + user + "-").size() + 16);
  EXPECT_EQ(found.lock, data.path() / L"instance.lock");
  EXPECT_TRUE(std::filesystem::is_directory(data.path()));

  std::wstring upper = data.path().wstring();
  CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
  DataFolder other(identifier + "-other");
  const std::pair<std::filesystem::path, bool> spellings[] = {
      {upper, true},
      {data.path() / L"." / L"", true},
      {other.path(), false},
  };
  for (const auto& [folder, same] : spellings) {
    SCOPED_TRACE(narrow(folder.wstring()));
    const Result<InstanceNames> spelt = instance_names(identifier, folder);
    ASSERT_TRUE(spelt.ok()) << spelt.error();
    EXPECT_EQ(spelt.value().pipe == found.pipe, same);
  }
}

// Another data folder is another copy's: both are the first.
TEST_F(Win32SingleInstanceTest, OneCopyPerDataFolder) {
  Win32SingleInstance first(options(clock));
  ASSERT_EQ(first.claim(InstanceRequest::Show).value().role, InstanceRole::First);
  DataFolder other_data(identifier + "-other");
  Win32SingleInstance::Options other = options(clock);
  other.folder = other_data.path();
  Win32SingleInstance beside(std::move(other));
  const Result<host::InstanceClaim> claimed = beside.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);
  EXPECT_EQ(start_another(), InstanceRole::HandedOver);
  first.on_request(recording());
  EXPECT_TRUE(received_becomes({InstanceRequest::Show}));
}

TEST_F(Win32SingleInstanceTest, ALaterStartInItsOwnProcessHandsOverToTheFirst) {
  Win32SingleInstance first(options(clock));
  const Result<host::InstanceClaim> claimed = first.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);

  // A start during the first one's start-up: its request waits until the first one listens.
  EXPECT_EQ(start_another(), InstanceRole::HandedOver);
  EXPECT_EQ(start_another(InstanceRequest::Quit), InstanceRole::HandedOver);
  EXPECT_EQ(loop.run_posted(), 0);
  first.on_request(recording());
  EXPECT_TRUE(received_becomes({InstanceRequest::Show, InstanceRequest::Quit}));

  EXPECT_EQ(start_another(InstanceRequest::Quit), InstanceRole::HandedOver);
  EXPECT_TRUE(
      received_becomes({InstanceRequest::Show, InstanceRequest::Quit, InstanceRequest::Quit}));
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Win32SingleInstanceTest, ACrashedCopyBlocksNoStart) {
  HeldByHelper crashing({"hold-instance", identifier, narrow(data.path().wstring())});
  ASSERT_TRUE(crashing.ready());
  {
    Win32SingleInstance while_it_runs(options(clock));
    const Result<host::InstanceClaim> claimed = while_it_runs.claim(InstanceRequest::Show);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_EQ(claimed.value().role, InstanceRole::HandedOver);
  }

  crashing.kill();
  Win32SingleInstance next(options(clock));
  const Result<host::InstanceClaim> claimed = next.claim(InstanceRequest::Show);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::First);
  next.on_request(recording());
  EXPECT_EQ(start_another(), InstanceRole::HandedOver);
  EXPECT_TRUE(received_becomes({InstanceRequest::Show}));
}

// Sends raw bytes to the running copy's pipe, closes its side for writing by closing the
// handle after reading what comes back.
std::string exchange_raw(const std::wstring& pipe_name, const std::string& bytes) {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  eventually([&] {
    pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       0, nullptr);
    return pipe != INVALID_HANDLE_VALUE;
  });
  if (pipe == INVALID_HANDLE_VALUE)
    return "(no pipe)";
  DWORD moved = 0;
  if (!bytes.empty())
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &moved, nullptr);
  std::string answer;
  // Only a request with its line end is answered; without one the copy waits for the rest,
  // which never comes: the answer is then none.
  if (bytes.find('\n') != std::string::npos) {
    char buffer[16];
    if (ReadFile(pipe, buffer, sizeof buffer, &moved, nullptr))
      answer.assign(buffer, moved);
  }
  CloseHandle(pipe);
  return answer;
}

TEST_F(Win32SingleInstanceTest, OnlyTheExactLinesAreAcknowledgedAndHandedOver) {
  Win32SingleInstance first(options(clock));
  ASSERT_TRUE(first.claim(InstanceRequest::Show).ok());
  first.on_request(recording());
  const InstanceNames found = names();
  struct Case {
    std::string bytes;
    std::optional<InstanceRequest> request;
  };
  const Case cases[] = {
      {"show\n", InstanceRequest::Show},
      {"quit\n", InstanceRequest::Quit},
      {"shows\n", std::nullopt},
      {"show", std::nullopt},
      {"", std::nullopt},
      {"\nshow\n", std::nullopt},
      {std::string(200, 's'), std::nullopt},
      {"show\nshow\n", InstanceRequest::Show},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    log.clear();
    received.clear();
    const std::string answer = exchange_raw(found.pipe, c.bytes);
    if (c.request) {
      EXPECT_EQ(answer, "ok\n");
      EXPECT_TRUE(received_becomes({*c.request}));
      EXPECT_TRUE(log.lines().empty());
    } else {
      EXPECT_EQ(answer, "");
      ASSERT_TRUE(eventually([&] { return !log.lines().empty(); }));
      EXPECT_TRUE(log.lines()[0].starts_with(
          "[Instance] Refused a request that is not \"show\" or \"quit\""))
          << log.lines()[0];
      loop.run_posted();
      EXPECT_TRUE(received.empty());
    }
  }
}

// The waiting side of "--quit": the lock of a copy in another process is held while it runs, and
// free once it has ended, as it ends or as it is killed.
TEST_F(Win32SingleInstanceTest, TheWaitingSideSeesTheLockFreedWhenItsHolderEnds) {
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    HeldByHelper holder({"hold-instance", identifier, narrow(data.path().wstring())});
    ASSERT_TRUE(holder.ready());
    Win32SingleInstance quitting(options(clock));
    const Result<host::InstanceClaim> claimed = quitting.claim(InstanceRequest::Quit);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    EXPECT_EQ(claimed.value().role, InstanceRole::HandedOver);
    // Checked twice: a check must not take the lock for itself.
    for (int check = 0; check < 2; ++check) {
      const Result<bool> holds = quitting.other_copy_holds_claim();
      ASSERT_TRUE(holds.ok()) << holds.error();
      EXPECT_TRUE(holds.value());
    }

    if (killed)
      holder.kill();
    else
      holder.release();
    const Result<bool> holds = quitting.other_copy_holds_claim();
    ASSERT_TRUE(holds.ok()) << holds.error();
    EXPECT_FALSE(holds.value());
  }
}

// The lock is held by a copy with no pipe yet: a later start tries again every 50 ms for two
// seconds, then gives up on it.
TEST_F(Win32SingleInstanceTest, ACopyThatNeverServesIsUnansweredAfterTwoSeconds) {
  const InstanceNames found = names();
  HANDLE held = CreateFileW(found.lock.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
  VirtualClock paused;
  Win32SingleInstance later(options(paused));
  const Result<host::InstanceClaim> claimed = later.claim(InstanceRequest::Show);
  CloseHandle(held);
  ASSERT_TRUE(claimed.ok()) << claimed.error();
  EXPECT_EQ(claimed.value().role, InstanceRole::Unanswered);
  EXPECT_TRUE(claimed.value().reason.starts_with("cannot open " + narrow(found.pipe)))
      << claimed.value().reason;
  // The tries' timeline is the portable hand-over's (tests/host/single_instance_test.cpp).
  EXPECT_EQ(paused.now(), Millis(2000));
}

// Clients that hold every pipe instance, sending nothing or trickling their line, are dropped two
// seconds after they connected: a start that comes meanwhile hands over all the same.
TEST_F(Win32SingleInstanceTest, SilentOrTricklingClientsKeepNoStartFromHandingOver) {
  Win32SingleInstance first(options(clock));
  ASSERT_TRUE(first.claim(InstanceRequest::Show).ok());
  first.on_request(recording());
  const InstanceNames found = names();
  std::vector<HANDLE> holding;
  for (std::size_t i = 0; i < host::PendingStarts::kMostPending; ++i) {
    const HANDLE pipe = CreateFileW(found.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << i;
    holding.push_back(pipe);
  }
  // One trickles: a byte, no line end.
  DWORD moved = 0;
  ASSERT_TRUE(WriteFile(holding[0], "s", 1, &moved, nullptr));
  const ULONGLONG connected = GetTickCount64();

  EXPECT_EQ(start_another(), InstanceRole::HandedOver);
  EXPECT_GE(GetTickCount64() - connected, 1900u);
  EXPECT_TRUE(received_becomes({InstanceRequest::Show}));
  std::vector<std::string> dropped(host::PendingStarts::kMostPending - 1,
                                   "[Instance] Dropped a start that sent no request within 2 s "
                                   "(0 bytes)");
  dropped.insert(dropped.begin(),
                 "[Instance] Dropped a start that sent no request within 2 s (1 bytes)");
  std::vector<std::string> lines = log.lines();
  std::sort(lines.begin(), lines.end());
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(lines, dropped);
  for (const HANDLE pipe : holding)
    CloseHandle(pipe);
}

}  // namespace
}  // namespace tarnwick::windows
