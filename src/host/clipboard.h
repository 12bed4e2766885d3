#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace tarnwick::host {

// The desktop's clipboard, as text. It belongs to the user: the program overwrites it while a
// flow runs and never restores it.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text; the empty text when it holds none. Fails with the platform's text.
  virtual Result<std::string> read_text() = 0;
  // Replaces the clipboard's content by the text.
  virtual Result<void> write_text(std::string_view text) = 0;
};

}  // namespace tarnwick::host
