#include "platform/fake/fake_clipboard.h"

#include "platform/fake/recorded_operation.h"

namespace tarnwick::fake {

Result<std::string> FakeClipboard::read_text() {
  Json effect{{"clipboard", "read"}};
  const std::string current = text();
  // A failed read shows nothing of the content.
  if (!failures_.find("read"))
    effect["text"] = current;
  if (Result<void> read = record_operation(recorder_, failures_, std::move(effect), "read"); !read)
    return Error{read.error()};
  return current;
}

Result<void> FakeClipboard::write_text(std::string_view text) {
  Result<void> written =
      record_operation(recorder_, failures_, {{"clipboard", "write"}, {"text", text}}, "write");
  if (written)
    set_text(std::string(text));
  return written;
}

void FakeClipboard::set_text(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

std::string FakeClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace tarnwick::fake
