/*
 * Checks how a window title alone decides whether the text in that window can be replaced. A table
 * pairs sample titles with the verdict expected, and one loop puts each title through three
 * separate functions: the classifier, the browser test and the terminal test. A second test sends
 * a list of words through the classifier's browser branch. No state is carried from one title to
 * the next.
 */
#include "engine/replace_target.h"

#include <gtest/gtest.h>

namespace tarnwick::engine {
namespace {

// The reason texts are compared in full with what the classifier returns, so a change of wording
// there has to be made here as well.
constexpr const char* kPdf =
    "PDF reader - text cannot be replaced. Use Popup mode (Ctrl+Alt+P) instead.";
constexpr const char* kImage = "Image viewer - no text to replace. Use Popup mode.";
constexpr const char* kMedia = "Media player - no text to replace. Use Popup mode.";

struct TitleCase {
  const char* title;
  const char* type;
  const char* reason;
  // Held apart from the type because the two need not agree: the github.dev title in Vivaldi is
  // browser_editable with the flag false, and "Research notes - Notepad" has the flag true.
  bool browser_flag;
  // Tells a terminal from other replaceable windows: Notepad and the empty title are replaceable
  // too, with this flag false.
  bool terminal;
};

// The rows are tried in order and the first hit wins; words match anywhere in the lowered title.
const TitleCase kTitles[] = {
    {"Report.pdf - Adobe Acrobat Reader", "non_replaceable", kPdf, false, false},
    {"Holiday photos - Google Chrome", "non_replaceable", kImage, true, false},
    {"Lo-fi beats - YouTube - Mozilla Firefox", "non_replaceable", kMedia, true, false},
    {"VLC media player", "non_replaceable", kMedia, false, false},
    {"WhatsApp", "messaging_app", "", false, false},
    {"Project timeline - Excel", "messaging_app", "", false, false},
    {"Deadline notes - Google Chrome", "messaging_app", "", true, false},
    {"Inbox - Gmail - Google Chrome", "browser_editable", "", true, false},
    {"Untitled document - docs.google.com - Brave", "browser_editable", "", true, false},
    {"chat.openai.com - Opera", "browser_editable", "", true, false},
    {"poe.com - Safari", "browser_editable", "", true, false},
    {"you.com - Microsoft Edge", "browser_editable", "", true, false},
    {"main.cpp - github.dev - Vivaldi", "browser_editable", "", false, false},
    {"News article - Google Chrome", "browser_readonly", "", true, false},
    {"Research notes - Notepad", "browser_readonly", "", true, false},
    {"Start page - Vivaldi", "browser_readonly", "", false, false},
    {"Windows PowerShell", "replaceable", "", false, true},
    {"Command Prompt", "replaceable", "", false, true},
    {"Administrator: cmd", "replaceable", "", false, true},
    {"Windows Terminal", "replaceable", "", false, true},
    {"conhost.exe", "replaceable", "", false, true},
    {"Untitled - Notepad", "replaceable", "", false, false},
    {"", "replaceable", "", false, false},
    {"COMPOSE — Café — SAFARI", "browser_editable", "", true, false},
};

TEST(ReplaceTargetTest, TitlesGetTheirTypeReasonBrowserFlagAndTerminalResult) {
  for (const TitleCase& c : kTitles) {
    SCOPED_TRACE(c.title);
    const TargetClass judged = classify_target(c.title);
    // The type name is a C string, so the characters are compared; EXPECT_EQ would compare two
    // pointers.
    EXPECT_STREQ(target_type_name(judged.type), c.type);
    EXPECT_EQ(judged.reason, c.reason);
    EXPECT_EQ(has_browser_flag(c.title), c.browser_flag);
    EXPECT_EQ(is_terminal_title(c.title), c.terminal);
  }
}

// The " - Chrome" ending takes each title into the browser branch, where a title without an
// editing word is browser_readonly, as the news article row above shows.
TEST(ReplaceTargetTest, EveryEditingWordMakesABrowserTitleEditable) {
  const char* words[] = {"compose",     "edit",        "write",   "draft",       "new message",
                         "reply",       "notion",      "mail",    "gmail",       "outlook",
                         "email",       "chatgpt",     "claude",  "gemini",      "bard",
                         "copilot",     "perplexity",  "openai",  "anthropic",   "aistudio",
                         "ai studio",   "deepseek",    "mistral", "huggingface", "codepen",
                         "codesandbox", "stackblitz",  "replit",  "vscode",      "codespace",
                         "docs.google", "chat.openai", "poe.com", "you.com",     "github.dev"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    EXPECT_EQ(classify_target(std::string(word) + " - Chrome").type, TargetType::BrowserEditable);
  }
}

}  // namespace
}  // namespace tarnwick::engine
