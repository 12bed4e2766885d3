#pragma once

#include <string>
#include <string_view>

// Judges from a window title whether a replace can work in that window. Every test lower-cases
// the title and looks for words as plain substrings (no word boundaries).
namespace tarnwick::engine {

enum class TargetType {
  NonReplaceable,
  MessagingApp,
  BrowserEditable,
  BrowserReadonly,
  Replaceable
};

// "non_replaceable", "messaging_app", "browser_editable", "browser_readonly" or "replaceable".
const char* target_type_name(TargetType type);

struct TargetClass {
  TargetType type;
  std::string reason;  // shown when a replace is refused; empty except for NonReplaceable
  bool operator==(const TargetClass&) const = default;
};

// The first matching row: PDF readers, image viewers, media players (refused), messaging apps,
// browsers with an editing word, other browsers; anything else (and "") is replaceable.
TargetClass classify_target(std::string_view title);

// Whether a paste into a "browser_readonly" target is checked afterwards. Note that "arc" makes
// 'Research notes - Notepad' carry the flag, and that "vivaldi" is not a flag word.
bool has_browser_flag(std::string_view title);

// Whether the title names a console or terminal; the empty title never does.
bool is_terminal_title(std::string_view title);

}  // namespace tarnwick::engine
