// The store file's writes on a real Linux file system: modes, a full disk, and the lock that a
// second process waits for.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "file_text.h"
#include "gtk/temp_folder.h"
#include "host/durable_file.h"
#include "host/file_store.h"

namespace tarnwick::host {
namespace {

namespace fs = std::filesystem;

using Folder = linux_desktop::TempFolder;
using testing::file_text;

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

Result<void> save(const fs::path& folder, const OrderedJson& record) {
  FileStoreService service(folder);
  Result<OpenedStore> opened = service.open("settings.json");
  if (!opened)
    return fail(opened.error());
  if (Result<void> set = opened.value().store->set("settings", record); !set)
    return set;
  return opened.value().store->save();
}

// Runs `body` in a child process; its answer is the text the child wrote ("" when it ended
// without one).
std::string in_child(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0)
    return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string answer = body();
    (void)!::write(fds[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return answer;
}

TEST(DurableFileTest, TheFolderIsTheUsersAloneAndSoIsTheFile) {
  Folder home;
  const fs::path data = home.path() / "share" / "app.test";
  const mode_t old_mask = ::umask(0);
  const Result<void> saved = save(data, {{"targetLang", "fr"}});
  ::umask(old_mask);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(mode_of(home.path() / "share"), 0700u);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "settings.json"), 0600u);
  EXPECT_EQ(mode_of(data / "settings.json.lock"), 0600u);

  // A folder the user already has keeps its mode.
  fs::permissions(data, fs::perms(0750));
  ASSERT_TRUE(save(data, {{"targetLang", "de"}}));
  EXPECT_EQ(mode_of(data), 0750u);
}

// On a tiny file system of its own (a private mount namespace, as root or in a user namespace):
// the disk fills up during a save.
TEST(DurableFileTest, AFullDiskFailsWithOneTextAndLeavesTheOldFileWhole) {
  Folder folder;
  const std::string answer = in_child([&]() -> std::string {
    const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
    if (::unshare(flags) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.path().c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      return std::string("skip: no file system of our own (") + std::strerror(errno) + ")";
    const fs::path data = folder.path() / "data";
    if (Result<void> first = save(data, {{"targetLang", "fr"}}); !first)
      return "the first save failed: " + first.error();
    const std::string before = file_text(data / "settings.json");
    {
      std::ofstream filler(folder.path() / "filler", std::ios::binary);
      const std::string block(1024, 'f');
      while (filler.write(block.data(), block.size()))
        filler.flush();
    }
    const Result<void> full = save(data, {{"targetLang", std::string(32 * 1024, 'x')}});
    if (full)
      return "the save on a full disk succeeded";
    if (full.error().find("No space left on device") == std::string::npos ||
        full.error().find('\n') != std::string::npos)
      return "unclear text: " + full.error();
    if (file_text(data / "settings.json") != before)
      return "the old file changed";
    for (const auto& entry : fs::directory_iterator(data)) {
      if (is_temporary_of(data / "settings.json", entry.path()))
        return "a temporary file stayed: " + entry.path().string();
    }
    return "ok";
  });
  if (answer.starts_with("skip: "))
    GTEST_SKIP() << answer;
  EXPECT_EQ(answer, "ok");
}

// Whether a process waits for a flock, as /proc/locks shows its blocked requests.
bool waits_for_a_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, arrow, kind, advisory, access;
    pid_t owner = 0;
    if (fields >> number >> arrow >> kind >> advisory >> access >> owner && arrow == "->" &&
        kind == "FLOCK" && owner == pid)
      return true;
  }
  return false;
}

TEST(DurableFileTest, AWriterInAnotherProcessWaitsUntilTheLockIsFree) {
  Folder folder;
  ASSERT_TRUE(save(folder.path(), {{"targetLang", "fr"}}));
  const std::string before = file_text(folder.path() / "settings.json");
  // This process in the middle of a write.
  const int lock = ::open((folder.path() / "settings.json.lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);

  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(lock);  // the copy of this process's lock would be the child's too
    ::_exit(save(folder.path(), {{"targetLang", "de"}}) ? 0 : 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!waits_for_a_lock(writer) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(waits_for_a_lock(writer));
  EXPECT_EQ(file_text(folder.path() / "settings.json"), before);

  ::close(lock);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(file_text(folder.path() / "settings.json").find("\"de\""), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::host
