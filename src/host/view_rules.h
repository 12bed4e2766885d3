#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/log.h"
#include "host/dispatcher.h"

namespace tarnwick::host {

// What every web view backend decides the same way about its views.

// Whether the views offer the web engine's developer tools and its default context menu (reload,
// back, inspect): in a developer's build only; a user's copy offers neither.
#ifdef NDEBUG
inline constexpr bool kViewDeveloperTools = false;
#else
inline constexpr bool kViewDeveloperTools = true;
#endif

// How long a hidden window keeps its page before the backend releases it: a flow that hides a
// window and prepares or shows it again right away (each a call of its own) keeps the page it
// has, and a window hidden for longer costs no web view.
inline constexpr Millis kViewReleaseGrace{1000};

// Whether a link that asks for a new window ("_blank") leaves the view for the system's handler:
// web, mail and telephone addresses. The open-address service still checks its own scope.
bool opens_in_default_handler(std::string_view address);

// Whether a view may go to the address: only to pages of the program's own origin. A refusal is
// logged as "[Shell] LABEL: navigation to ORIGIN refused".
bool allow_navigation(LineLog& log, std::string_view own_origin, std::string_view label,
                      std::string_view address);

// A view asked for a new window, which no view ever opens. A link the user clicked, of the
// schemes above, is handed to the open-address service as the view's own call would be
// ("opener.open_url", so the capability and the scope apply); its failure is logged.
void refuse_new_window(Dispatcher& dispatcher, LineLog& log, std::string_view label,
                       std::string_view address, bool link_clicked);

// The colour a page paints as its background, for the view to wear until the page's first frame
// (never the toolkit's white or grey).
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  // "#rrggbb"
  std::string hex() const;
  bool operator==(const Rgb&) const = default;
};

// By the page's route: the popup's light page, the loading indicator's and the settings
// window's dark ones.
Rgb page_background(std::string_view page);

}  // namespace tarnwick::host
