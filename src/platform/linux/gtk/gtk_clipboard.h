#pragma once

#include "host/clipboard.h"
#include "platform/linux/gtk/main_thread.h"

namespace tarnwick::linux_desktop {

// The CLIPBOARD selection through GTK, as text (UTF-8). Calls from other threads are handed to
// the main thread; a read waits for the selection's owner to answer there without blocking the
// main loop.
class GtkClipboard final : public host::Clipboard {
 public:
  explicit GtkClipboard(const MainThread& main) : main_(main) {}

  Result<std::string> read_text() override;
  Result<void> write_text(std::string_view text) override;
  // Makes the PRIMARY selection hold the clipboard's text, for a paste key that reads PRIMARY.
  Result<void> copy_to_primary();

 private:
  const MainThread& main_;
};

}  // namespace tarnwick::linux_desktop
