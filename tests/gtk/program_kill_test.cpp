// The program itself killed at random moments while it saves its settings at start: after every
// kill the file is the record it had or the one the program writes, never empty or mixed, every
// key it names resolves in the real keyring, and the next start trips on nothing left behind.

#include "program_desktop.h"  // first: the X headers' macros would break the test framework's names

#include <libsecret/secret.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>

#include "engine/settings.h"
#include "file_text.h"
#include "host/durable_file.h"
#include "platform/linux/gtk/secrets_secret_service.h"

namespace tarnwick::linux_desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;

constexpr const char* kSaving = "[Settings] Saving settings:";
constexpr const char* kSaved = "[Settings] Saved successfully";
// No modifier: the load resets it to the default, which the first save writes back.
constexpr const char* kStoredShortcut = "T";

// TARNWICK_KILLS=300 for a long run.
int kills_to_run() {
  const char* asked = std::getenv("TARNWICK_KILLS");
  return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 40;
}

// The record an older run left: the user's key protected in the keyring, another provider's key
// in the clear as an older version kept it, and a shortcut this version no longer takes.
std::string old_record(const std::string& reference, const std::string& clear_key) {
  return Json{{"settings",
               {{"provider", "gemini"},
                {"model", "gemini-2.5-flash"},
                {"targetLang", "de"},
                {"shortcut", kStoredShortcut},
                {"apiKeys", {{"gemini", {{"protected", reference}}}, {"openai", clear_key}}}}}}
      .dump();
}

// Whether `part` has come in the output within `limit`, looked at often: the kills fall within
// milliseconds of a save's start.
bool logged(WatchedProcess& program, const char* part, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (program.output().count(part) == 0) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(200us);
  }
  return true;
}

// What the program writes, with the protected texts left out: the same for every save.
OrderedJson without_references(OrderedJson record) {
  for (auto& [name, key] : record["settings"]["apiKeys"].items()) {
    if (key.is_object())
      key["protected"] = "";
  }
  return record;
}

// Removes the keyring's item holding this key, made by a save (or now).
void forget(const std::string& key, SecretServiceProtection& keyring) {
  Result<std::string> item = keyring.protect(key);
  ASSERT_TRUE(item.ok()) << item.error();
  const Result<void> released = keyring.release(std::vector{item.value()});
  ASSERT_TRUE(released.ok()) << released.error();
}

// How many keyring items the program has: a save stores a new key before it writes the file.
int keyring_items() {
  SecretSchema by_application{};  // no name to match, one attribute
  by_application.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  by_application.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
  GError* error = nullptr;
  GList* items = secret_password_search_sync(&by_application, SECRET_SEARCH_ALL, nullptr, &error,
                                             "application", "app.tarnwick.desktop", nullptr);
  if (error != nullptr) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return -1;
  }
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  return count;
}

// The key a written member resolves to in the keyring, or why it does not.
std::string resolved(const OrderedJson& key, SecretServiceProtection& keyring) {
  if (!key.is_object() || !key.contains("protected") || !key["protected"].is_string())
    return "not protected: " + key.dump();
  Result<std::string> secret = keyring.unprotect(key["protected"].get<std::string>());
  return secret ? secret.value() : "unresolved: " + secret.error();
}

class ProgramUnderKills : public ProgramDesktop {
 protected:
  void SetUp() override {
    ProgramDesktop::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    // The settings window checks the key with the provider: on loopback only.
    std::string reason;
    provider_ = LoopbackProvider::start(*bus_, 0, reason);
    ASSERT_TRUE(provider_) << reason;
  }

  // The program on a settings file with this text, once its first save has begun.
  std::unique_ptr<WatchedProcess> saving(const std::string& file_text) {
    std::unique_ptr<WatchedProcess> program =
        LoopbackProgram::launch(*bus_, home_.path(), display_name_, file_text);
    EXPECT_TRUE(program);
    if (program && !logged(*program, kSaving, 20000ms)) {
      ADD_FAILURE() << "no save began:\n" << program->output().text();
      return nullptr;
    }
    return program;
  }

  // Kills the program, then waits until it has gone and its last lines are read.
  std::string killed(std::unique_ptr<WatchedProcess> program) {
    const pid_t pid = program->pid();
    kill(pid, SIGKILL);
    siginfo_t info{};
    waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    // Its children may keep the output open: what it wrote is there within moments.
    std::this_thread::sleep_for(20ms);
    const std::string output = program->output().text();
    program.reset();
    waitpid(pid, nullptr, 0);
    bus_->release(pid);
    return output;
  }

  std::unique_ptr<LoopbackProvider> provider_;
};

TEST_F(ProgramUnderKills, EveryKillDuringASaveLeavesTheOldOrTheNewRecordAndItsKeyResolves) {
  SecretServiceProtection keyring("app.tarnwick.desktop", "Tarnwick");
  const Result<std::string> reference = keyring.protect(LoopbackProgram::kKey);
  ASSERT_TRUE(reference.ok()) << reference.error();
  const fs::path file = LoopbackProgram::settings_file_in(home_.path());
  const int kills = kills_to_run();
  std::mt19937 random(std::random_device{}());
  const auto began = std::chrono::steady_clock::now();
  // The first run saves to the end: how long a save takes as seen from here, and the record
  // every later save must write.
  std::chrono::microseconds save_length{0};
  std::optional<OrderedJson> new_record;
  int during = 0, after = 0, found_new = 0;
  int new_unreported = 0;  // kills after the file was replaced, before the save said so
  // Kills that left the old record: before the key in the clear was stored in the keyring, and
  // after it was (its item then waits for a later save of the same key, which takes it).
  int old_without_item = 0, old_with_item = 0;
  for (int run = 0; run < kills; ++run) {
    SCOPED_TRACE("kill " + std::to_string(run));
    const std::string clear_key = "sk-kill-" + std::to_string(run);
    const std::string old_text = old_record(reference.value(), clear_key);
    // The previous run's keyring item for its key in the clear goes with its record: the keyring
    // stays as small as a user's.
    if (run > 0) {
      ASSERT_NO_FATAL_FAILURE(forget("sk-kill-" + std::to_string(run - 1), keyring));
    }
    std::unique_ptr<WatchedProcess> program = saving(old_text);
    ASSERT_TRUE(program);
    if (!new_record) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(logged(*program, kSaved, 10000ms)) << program->output().text();
      save_length = std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::steady_clock::now() - start);
    } else {
      std::uniform_int_distribution<long> moment(0, 3 * save_length.count() / 2);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    }
    const std::string output = killed(std::move(program));
    const bool saved = output.find(kSaved) != std::string::npos;
    ++(saved ? after : during);
    EXPECT_EQ(output.find("Could not read the stored"), std::string::npos) << output;

    const std::string text = file_text(file);
    ASSERT_TRUE(OrderedJson::accept(text)) << "not JSON: \"" << text << "\"\n" << output;
    const int items = keyring_items();
    if (text == old_text) {
      EXPECT_FALSE(saved) << "a finished save left the old record\n" << output;
      ASSERT_TRUE(items == 1 || items == 2) << items << " keyring items";
      ++(items == 1 ? old_without_item : old_with_item);
    } else {
      const OrderedJson record = OrderedJson::parse(text);
      const OrderedJson& keys = record["settings"]["apiKeys"];
      ASSERT_EQ(record["settings"]["shortcut"], engine::kDefaultShortcut) << text;
      EXPECT_EQ(resolved(keys["gemini"], keyring), LoopbackProgram::kKey) << text;
      EXPECT_EQ(resolved(keys["openai"], keyring), clear_key) << text;
      EXPECT_EQ(items, 2);
      if (!new_record)
        new_record = without_references(record);
      ASSERT_EQ(without_references(record), *new_record) << "a mixed record";
      ++found_new;
      new_unreported += saved ? 0 : 1;
    }
    // At most the temporary of the write the kill cut short, which the next start removes;
    // nothing kept aside as unreadable.
    int temporaries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
      temporaries += host::is_temporary_of(file, entry.path()) ? 1 : 0;
      ASSERT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
    }
    EXPECT_LE(temporaries, 1);
  }

  // A start after the last kill takes what it left as it is and saves.
  std::unique_ptr<WatchedProcess> program = saving(file_text(file));
  ASSERT_TRUE(program);
  ASSERT_TRUE(logged(*program, kSaved, 10000ms)) << program->output().text();
  EXPECT_EQ(program->output().text().find("Could not read the stored"), std::string::npos)
      << program->output().text();
  EXPECT_EQ(resolved(OrderedJson::parse(file_text(file))["settings"]["apiKeys"]["gemini"], keyring),
            LoopbackProgram::kKey);
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    EXPECT_FALSE(host::is_temporary_of(file, entry.path())) << entry.path();
  killed(std::move(program));

  const auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count() /
                       1000.0;
  std::cout << kills << " kills in " << seconds << " s (a save taking " << save_length.count()
            << " us): " << during << " during the save, " << after << " after it; "
            << old_without_item << " left the old record before the keyring took the new key, "
            << old_with_item << " after, " << found_new << " the new record (" << new_unreported
            << " of them before the save said so)\n";
}

}  // namespace
}  // namespace tarnwick::linux_desktop
