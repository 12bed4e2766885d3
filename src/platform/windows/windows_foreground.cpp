#include "platform/windows/windows_foreground.h"

#include <optional>
#include <string_view>

#include "core/text.h"

namespace tarnwick::windows {

namespace {

// Prints this program's own process name (PowerShell's parent), then the name of the windowed
// process with the most processor time; the last non-blank line is the answer.
constexpr const char* kDetectionScript =
    "(Get-Process -Id (Get-CimInstance Win32_Process | Where-Object { $_.ProcessId -eq "
    "[System.Diagnostics.Process]::GetCurrentProcess().Id }).ParentProcessId -EA 0).ProcessName; "
    "(Get-Process | Where-Object { $_.MainWindowHandle -ne 0 } | Sort-Object -Property CPU "
    "-Descending | Select-Object -First 1).ProcessName";

constexpr std::size_t kErrorChars = 50;

std::optional<std::string> last_non_blank_line(std::string_view output) {
  std::optional<std::string> last;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    const std::string_view trimmed = text::trim(line);
    if (!trimmed.empty())
      last = std::string(trimmed);
  }
  return last;
}

}  // namespace

Result<std::string> detect_foreground_process(host::ProcessRunner& processes) {
  const Result<host::ProcessOutput> ran =
      processes.run({"powershell", {"-NoProfile", "-Command", kDetectionScript}, true});
  if (!ran)
    return fail("Failed: " + ran.error());
  const host::ProcessOutput& output = ran.value();
  if (output.exit_code != 0) {
    const std::string err = text::utf8_lossy(output.err);
    return fail("PS error: " + std::string(text::first_chars(err, kErrorChars)));
  }
  std::optional<std::string> name = last_non_blank_line(text::utf8_lossy(output.out));
  if (!name)
    return fail("Empty detection result");
  return std::move(*name);
}

}  // namespace tarnwick::windows
