#pragma once

#include <mutex>
#include <string>

#include "host/clipboard.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// The clipboard in memory. Reads and writes are recorded with the text; "read" and "write" can
// be told to fail.
class FakeClipboard final : public host::Clipboard {
 public:
  explicit FakeClipboard(Recorder& recorder) : recorder_(recorder) {}

  Result<std::string> read_text() override;
  Result<void> write_text(std::string_view text) override;

  Failures& failures() { return failures_; }
  // What another application (or the user) put there; not recorded.
  void set_text(std::string text);
  std::string text() const;

 private:
  Recorder& recorder_;
  Failures failures_;
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tarnwick::fake
