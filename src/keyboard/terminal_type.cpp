#include "keyboard/terminal_type.h"

#include <cstdio>

#include "core/text.h"
#include "keyboard/window_identity.h"

namespace tarnwick::keyboard {

const char* terminal_type_name(TerminalType type) {
  switch (type) {
    case TerminalType::VSCode:
      return "VSCode";
    case TerminalType::WindowsTerminal:
      return "WindowsTerminal";
    case TerminalType::LegacyConsole:
      return "LegacyConsole";
    case TerminalType::Unknown:
      break;
  }
  return "Unknown";
}

bool is_terminal(TerminalType type) {
  return type != TerminalType::Unknown;
}

const char* copy_method(TerminalType type) {
  switch (type) {
    case TerminalType::VSCode:
      return "Ctrl+C";
    case TerminalType::WindowsTerminal:
      return "Ctrl+Shift+C";
    case TerminalType::LegacyConsole:
    case TerminalType::Unknown:
      break;
  }
  return "Right-Click (QuickEdit mode)";
}

const char* paste_method(TerminalType type) {
  switch (type) {
    case TerminalType::VSCode:
      return "Ctrl+V";
    case TerminalType::WindowsTerminal:
      return "Ctrl+Shift+V";
    case TerminalType::LegacyConsole:
    case TerminalType::Unknown:
      break;
  }
  return "Ctrl+C (clear) + Ctrl+V (paste)";
}

std::optional<std::string> window_process_name(Desktop& desktop, Hwnd window) {
  const ProcessId process = desktop.window_process(window);
  if (process == 0)
    return std::nullopt;
  const std::u16string name = desktop.process_name(process);
  if (name.empty())
    return std::nullopt;
  return text::utf16_to_utf8(name);
}

namespace {

struct Classification {
  TerminalType type;
  // Only the word "terminal" in the title decided.
  bool from_title_fallback = false;
};

// The first rule that holds decides; both texts are lower case.
Classification classify(std::string_view title, std::string_view process) {
  using text::contains;
  if (contains(process, "code") || contains(title, "visual studio code") ||
      contains(title, "- code")) {
    return {TerminalType::VSCode};
  }
  if (process == "wt.exe" || process == "windowsterminal.exe" ||
      contains(title, "windows terminal")) {
    return {TerminalType::WindowsTerminal};
  }
  if (process == "cmd.exe" || process == "powershell.exe" || process == "conhost.exe" ||
      contains(title, "cmd.exe") || contains(title, "command prompt") ||
      (contains(title, "powershell") && !contains(title, "windows terminal"))) {
    return {TerminalType::LegacyConsole};
  }
  // Any other window that calls itself a terminal is most likely a modern one.
  if (contains(title, "terminal"))
    return {TerminalType::WindowsTerminal, true};
  return {TerminalType::Unknown};
}

}  // namespace

TerminalType detect_terminal_type(const InputContext& context, Hwnd window) {
  const std::string title = text::to_lower(read_window_title(context.desktop, window));
  const std::string process =
      text::to_lower(window_process_name(context.desktop, window).value_or(""));
  LineLog& log = context.log;
  log.write("[detect_terminal_type] Title: '" + title + "', Process: '" + process + "'");

  const Classification found = classify(title, process);
  log.write(std::string("[detect_terminal_type] Detected: ") + terminal_type_name(found.type) +
            (found.from_title_fallback ? " (from title fallback)" : ""));
  return found.type;
}

std::string hex_handle(Hwnd window) {
  char digits[2 + 2 * sizeof(Hwnd) + 1];
  std::snprintf(digits, sizeof digits, "0x%jx",
                static_cast<std::uintmax_t>(static_cast<std::uintptr_t>(window)));
  return digits;
}

Result<std::string> debug_terminal_info(const InputContext& context) {
  const Result<Hwnd> read = context.target.SAVED_HWND.get();
  if (!read)
    return Error{read.error()};
  const Hwnd saved = read.value();
  Desktop& desktop = context.desktop;

  std::string report = "=== DEBUG TERMINAL INFO ===\n";
  report += "Saved HWND: " + std::to_string(saved) + "\n";
  report += "Current foreground HWND: " + hex_handle(desktop.foreground_window()) + "\n";
  if (saved == 0) {
    report += "No saved HWND - cannot detect terminal type\n";
  } else {
    report += "Saved window title: '" + read_window_title(desktop, saved) + "'\n";
    report += "Process name: '" + window_process_name(desktop, saved).value_or("unknown") + "'\n";
    const TerminalType type = detect_terminal_type(context, saved);
    report += std::string("Terminal type: ") + terminal_type_name(type) + "\n";
    report += std::string("Copy method: ") + copy_method(type) + "\n";
    report += std::string("Paste method: ") + paste_method(type) + "\n";
  }
  report += "=== END DEBUG ===";
  return report;
}

}  // namespace tarnwick::keyboard
