#include "engine/replace_target.h"

#include <algorithm>
#include <array>
#include <span>

#include "core/text.h"

namespace tarnwick::engine {

namespace {

using namespace std::string_view_literals;

bool contains_any(std::string_view lowered, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return lowered.find(word) != std::string_view::npos;
  });
}

constexpr std::array kPdfReaders{"acrobat"sv, "pdf"sv, "foxit"sv, "sumatra"sv, "evince"sv};
constexpr std::array kImageViewers{"photos"sv, "irfanview"sv, "xnview"sv, "picasa"sv,
                                   "lightroom"sv};
constexpr std::array kMediaPlayers{"vlc"sv, "mpv"sv, "media player"sv, "spotify"sv, "youtube"sv};
constexpr std::array kMessaging{"whatsapp"sv,  "telegram"sv, "discord"sv, "slack"sv,
                                "messenger"sv, "signal"sv,   "line"sv,    "wechat"sv};
constexpr std::array kBrowsers{"chrome"sv, "firefox"sv, "edge"sv,    "brave"sv,
                               "opera"sv,  "safari"sv,  "vivaldi"sv, "arc"sv};
// Pages where a browser holds text the user is editing. The last five are the host names as a
// browser title shows them: Google Docs, ChatGPT, Poe, You.com and GitHub's web editor.
constexpr std::array kEditingWords{
    "compose"sv,     "edit"sv,        "write"sv,   "draft"sv,       "new message"sv,
    "reply"sv,       "notion"sv,      "mail"sv,    "gmail"sv,       "outlook"sv,
    "email"sv,       "chatgpt"sv,     "claude"sv,  "gemini"sv,      "bard"sv,
    "copilot"sv,     "perplexity"sv,  "openai"sv,  "anthropic"sv,   "aistudio"sv,
    "ai studio"sv,   "deepseek"sv,    "mistral"sv, "huggingface"sv, "codepen"sv,
    "codesandbox"sv, "stackblitz"sv,  "replit"sv,  "vscode"sv,      "codespace"sv,
    "docs.google"sv, "chat.openai"sv, "poe.com"sv, "you.com"sv,     "github.dev"sv};
constexpr std::array kBrowserFlagWords{"chrome"sv, "firefox"sv, "brave"sv, "safari"sv,
                                       "edge"sv,   "opera"sv,   "arc"sv};
constexpr std::array kTerminalWords{"powershell"sv, "cmd"sv, "terminal"sv, "command prompt"sv,
                                    "conhost"sv};

}  // namespace

const char* target_type_name(TargetType type) {
  switch (type) {
    case TargetType::NonReplaceable:
      return "non_replaceable";
    case TargetType::MessagingApp:
      return "messaging_app";
    case TargetType::BrowserEditable:
      return "browser_editable";
    case TargetType::BrowserReadonly:
      return "browser_readonly";
    case TargetType::Replaceable:
      return "replaceable";
  }
  return "replaceable";
}

TargetClass classify_target(std::string_view title) {
  const std::string lowered = text::to_lower(title);
  if (contains_any(lowered, kPdfReaders))
    return {TargetType::NonReplaceable,
            "PDF reader - text cannot be replaced. Use Popup mode (Ctrl+Alt+P) instead."};
  if (contains_any(lowered, kImageViewers))
    return {TargetType::NonReplaceable, "Image viewer - no text to replace. Use Popup mode."};
  if (contains_any(lowered, kMediaPlayers))
    return {TargetType::NonReplaceable, "Media player - no text to replace. Use Popup mode."};
  if (contains_any(lowered, kMessaging))
    return {TargetType::MessagingApp, ""};
  if (contains_any(lowered, kBrowsers)) {
    return {contains_any(lowered, kEditingWords) ? TargetType::BrowserEditable
                                                 : TargetType::BrowserReadonly,
            ""};
  }
  return {TargetType::Replaceable, ""};
}

bool has_browser_flag(std::string_view title) {
  return contains_any(text::to_lower(title), kBrowserFlagWords);
}

bool is_terminal_title(std::string_view title) {
  return contains_any(text::to_lower(title), kTerminalWords);
}

}  // namespace tarnwick::engine
