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

std::optional<std::string> window_process_name(Desktop& desktop, Hwnd window) {
  const ProcessId process = desktop.window_process(window);
  if (process == 0)
    return std::nullopt;
  const std::u16string name = desktop.process_name(process);
  if (name.empty())
    return std::nullopt;
  return text::utf16_to_utf8(name);
}

TerminalClass classify_window(const InputContext& context, Hwnd window) {
  const std::string title = text::to_lower(read_window_title(context.desktop, window));
  const std::string process =
      text::to_lower(window_process_name(context.desktop, window).value_or(""));
  LineLog& log = context.log;
  log.write("[detect_terminal_type] Title: '" + title + "', Process: '" + process + "'");

  const TerminalClass found = context.terminals.classify(title, process);
  log.write(std::string("[detect_terminal_type] Detected: ") + terminal_type_name(found.type) +
            (found.from_title_fallback ? " (from title fallback)" : ""));
  return found;
}

TerminalType detect_terminal_type(const InputContext& context, Hwnd window) {
  return classify_window(context, window).type;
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
    const TerminalClass found = classify_window(context, saved);
    report += std::string("Terminal type: ") + terminal_type_name(found.type) + "\n";
    report += std::string("Copy method: ") + copy_method(found.gestures.terminal_copy) + "\n";
    report += std::string("Paste method: ") + paste_method(found.gestures.terminal_replace) + "\n";
  }
  report += "=== END DEBUG ===";
  return report;
}

}  // namespace tarnwick::keyboard
