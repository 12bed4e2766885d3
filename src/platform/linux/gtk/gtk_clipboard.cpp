#include "platform/linux/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <memory>

namespace tarnwick::linux_desktop {

namespace {

::GtkClipboard* clipboard() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

}  // namespace

Result<std::string> GtkClipboard::read_text() {
  if (main_.is_current()) {
    // Only a nested loop can wait here; the commands never read from the main thread.
    gchar* text = gtk_clipboard_wait_for_text(clipboard());
    std::string read = text != nullptr ? text : "";
    g_free(text);
    return read;
  }
  auto answer = std::make_unique<std::promise<std::string>>();
  std::future<std::string> result = answer->get_future();
  MainThread::post([promise = answer.release()] {
    gtk_clipboard_request_text(
        clipboard(),
        [](::GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<std::promise<std::string>> owned(
              static_cast<std::promise<std::string>*>(data));
          owned->set_value(text != nullptr ? text : "");
        },
        promise);
  });
  return result.get();
}

Result<void> GtkClipboard::write_text(std::string_view text) {
  main_.run(
      [&] { gtk_clipboard_set_text(clipboard(), text.data(), static_cast<gint>(text.size())); });
  return {};
}

Result<void> GtkClipboard::copy_to_primary() {
  Result<std::string> text = read_text();
  if (!text)
    return Error{text.error()};
  main_.run([&] {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), text.value().data(),
                           static_cast<gint>(text.value().size()));
  });
  return {};
}

}  // namespace tarnwick::linux_desktop
