// Built against the sources of an earlier release (see CMakeLists.txt), not against this tree:
// only what that release offered may be used here.
//
// Usage: previous_settings_tool FOLDER
// Loads FOLDER/settings.json by that release's rules, then saves it as that release's automatic
// save would, with the fake secret protection the tests use. Prints the release's log lines.

#include <cstdio>

#include "core/log.h"
#include "engine/app_state.h"
#include "engine/log.h"
#include "engine/persistence.h"
#include "host/file_store.h"
#include "platform/fake/fake_secrets.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  if (argc != 2) {
    std::fputs("usage: previous_settings_tool FOLDER\n", stderr);
    return 2;
  }
  StdoutLog out;
  engine::EngineLog log(out);
  engine::AppState state;
  host::FileStoreService stores(argv[1]);
  fake::FakeSecretProtection secrets;
  engine::SettingsPersistence persistence(state, stores, secrets, log);
  persistence.loadSettings();
  return persistence.save() ? 0 : 1;
}
