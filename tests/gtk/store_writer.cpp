// A stand-in for the settings window's automatic saving, on the program's own store file and
// keyring: it loads the settings as the program starts, tells what it found, then saves one of
// two records after the other, as fast as it can, until it is killed. Each record pairs a target
// language with its own key, so a reader can tell a whole record from a mixture.
//
//   tarnwick-store-writer FOLDER IDENTIFIER
//
// Prints "[StoreWriter] loaded LANG KEY" (KEY the gemini key, "none", or "unreadable"), then
// the persistence's own log lines.
#include <iostream>
#include <string>

#include "core/log.h"
#include "engine/app_state.h"
#include "engine/engine_log.h"
#include "engine/persistence.h"
#include "host/file_store.h"
#include "platform/linux/gtk/secrets_secret_service.h"

int main(int argc, char** argv) {
  using namespace tarnwick;
  if (argc != 3) {
    std::cerr << "usage: tarnwick-store-writer FOLDER IDENTIFIER\n";
    return 2;
  }
  StdoutLog out;
  engine::EngineLog log(out);
  engine::AppState state;
  host::FileStoreService stores(argv[1]);
  linux_desktop::SecretServiceProtection keyring(argv[2], "Tarnwick");
  engine::SettingsPersistence persistence(state, stores, keyring, log);
  persistence.loadSettings();

  const engine::Settings loaded = state.settings();
  const auto key = loaded.apiKeys.find("gemini");
  const std::string found = loaded.unreadableKeys.contains("gemini")     ? "unreadable"
                            : key != loaded.apiKeys.end() && key->second ? *key->second
                                                                         : "none";
  out.write("[StoreWriter] loaded " + loaded.targetLang + " " + found);

  for (bool french = loaded.targetLang != "fr";; french = !french) {
    const std::string language = french ? "fr" : "de";
    state.setText(&engine::Settings::targetLang, language);
    state.setApiKey("key-" + language);
    if (!persistence.save())
      return 1;
  }
}
