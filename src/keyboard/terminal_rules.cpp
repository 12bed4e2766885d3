#include "keyboard/terminal_rules.h"

#include <array>
#include <cstddef>

#include "core/text.h"

namespace tarnwick::keyboard {

namespace {

using text::contains;

// The terminals that copy and paste the clipboard with Ctrl+Shift+C and Ctrl+Shift+V: the
// VTE-based ones, Konsole, kitty, Alacritty, WezTerm and st.
constexpr std::array<std::string_view, 13> kCtrlShiftTerminals = {"gnome-terminal-server",
                                                                  "gnome-terminal",
                                                                  "xfce4-terminal",
                                                                  "tilix",
                                                                  "terminator",
                                                                  "mate-terminal",
                                                                  "lxterminal",
                                                                  "konsole",
                                                                  "kitty",
                                                                  "alacritty",
                                                                  "wezterm-gui",
                                                                  "st",
                                                                  "stterm"};
// rxvt-unicode binds Ctrl+Meta+C and Ctrl+Meta+V to the clipboard; Meta is the Alt key.
constexpr std::array<std::string_view, 3> kRxvtTerminals = {"urxvt", "rxvt-unicode", "urxvtd"};
// xterm has no clipboard key: its selection is the PRIMARY selection, which Shift+Insert pastes.
constexpr std::array<std::string_view, 1> kXtermTerminals = {"xterm"};

constexpr TerminalGestures kRxvtGestures = {CopyGesture::CtrlAltC, CopyGesture::CtrlAltC,
                                            PasteGesture::CtrlAltV, PasteGesture::CtrlAltV};
constexpr TerminalGestures kXtermGestures = {CopyGesture::NoKey, CopyGesture::NoKey,
                                             PasteGesture::ShiftInsert, PasteGesture::ShiftInsert};
// An ordinary application copies and pastes with Ctrl. In terminal mode its selection has been
// read directly already; a key would only copy nothing, or interrupt an unknown terminal.
constexpr TerminalGestures kX11UnknownGestures = {CopyGesture::CtrlC, CopyGesture::NoKey,
                                                  PasteGesture::CtrlV, PasteGesture::CtrlV};

// The kernel keeps a process name to 15 bytes (/proc/PID/comm), so a longer name is also known
// by its first 15.
constexpr std::size_t kProcessNameBytes = 15;

template <std::size_t N>
bool names_one_of(std::string_view process, const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    if (process == name ||
        (name.size() > kProcessNameBytes && process == name.substr(0, kProcessNameBytes))) {
      return true;
    }
  }
  return false;
}

TerminalClass classify_x11(std::string_view title, std::string_view process) {
  // The terminals come first: a shell's title can name anything, even "- code".
  if (names_one_of(process, kCtrlShiftTerminals))
    return {TerminalType::WindowsTerminal, kCtrlShiftGestures};
  if (names_one_of(process, kRxvtTerminals))
    return {TerminalType::LegacyConsole, kRxvtGestures};
  if (names_one_of(process, kXtermTerminals))
    return {TerminalType::LegacyConsole, kXtermGestures};
  if (is_vscode(title, process))
    return {TerminalType::VSCode, kCtrlGestures};
  if (contains(title, "terminal"))
    return {TerminalType::WindowsTerminal, kCtrlShiftGestures, true};
  return {TerminalType::Unknown, kX11UnknownGestures};
}

// Any X window's selection is the PRIMARY selection; the reader checks that the window's own
// process holds it.
bool x11_selection_readable(std::string_view) {
  return true;
}

}  // namespace

bool is_vscode(std::string_view title, std::string_view process) {
  return contains(process, "code") || contains(title, "visual studio code") ||
         contains(title, "- code");
}

TerminalRules x11_terminal_rules() {
  return {classify_x11, x11_selection_readable, false};
}

const char* copy_method(CopyGesture gesture) {
  switch (gesture) {
    case CopyGesture::CtrlC:
      return "Ctrl+C";
    case CopyGesture::CtrlShiftC:
      return "Ctrl+Shift+C";
    case CopyGesture::CtrlAltC:
      return "Ctrl+Alt+C";
    case CopyGesture::RightClick:
      return "Right-Click (QuickEdit mode)";
    case CopyGesture::NoKey:
      break;
  }
  return "PRIMARY selection (no key)";
}

const char* paste_method(PasteGesture gesture) {
  switch (gesture) {
    case PasteGesture::CtrlV:
      return "Ctrl+V";
    case PasteGesture::CtrlShiftV:
      return "Ctrl+Shift+V";
    case PasteGesture::CtrlAltV:
      return "Ctrl+Alt+V";
    case PasteGesture::ClearThenCtrlV:
      return "Ctrl+C (clear) + Ctrl+V (paste)";
    case PasteGesture::ShiftInsert:
      break;
  }
  return "Shift+Insert";
}

}  // namespace tarnwick::keyboard
