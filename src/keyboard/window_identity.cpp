#include "keyboard/window_identity.h"

#include <array>

#include "core/text.h"

namespace tarnwick::keyboard {

namespace {

// A browser's window may show anything, even a local development page; it stays a real target.
constexpr std::array<std::string_view, 8> kBrowsers = {"brave",  "chrome", "firefox", "edge",
                                                       "safari", "opera",  "vivaldi", "arc"};
// The popup's title and the settings window's title.
constexpr std::array<std::string_view, 3> kOwnTitles = {"translation", "tarn wick", "tarnwick"};
constexpr std::array<std::string_view, 5> kTransient = {"toast", "devtools", "developer tools",
                                                        "localhost:", "127.0.0.1:"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& needles) {
  for (std::string_view needle : needles) {
    if (text::contains(text, needle))
      return true;
  }
  return false;
}

template <std::size_t N>
bool equals_any(std::string_view text, const std::array<std::string_view, N>& candidates) {
  for (std::string_view candidate : candidates) {
    if (text == candidate)
      return true;
  }
  return false;
}

}  // namespace

bool is_our_app(std::string_view name) {
  // Nameless and tiny windows (tool tips, shell overlays) are never what the user works in.
  if (text::trim(name).size() < 3)
    return true;
  const std::string lower = text::to_lower(name);
  if (contains_any(lower, kBrowsers))
    return false;
  if (equals_any(lower, kOwnTitles))
    return true;
  if (text::contains(lower, "new notification") || lower == "notification")
    return true;
  return contains_any(lower, kTransient);
}

std::string read_window_title(Desktop& desktop, Hwnd window) {
  const int length = desktop.window_text_length(window);
  if (length <= 0)
    return {};
  // The title can change between the two calls; whatever was copied is the title.
  const std::u16string units = desktop.window_text(window, length + 1);
  return text::utf16_to_utf8(units);
}

}  // namespace tarnwick::keyboard
