#include "platform/linux/gtk/xdg_autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace tarnwick::linux_desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotRegistered =
    "start at login is not available: the service is not registered";

bool needs_quotes(std::string_view arg) {
  if (arg.empty())
    return true;
  for (char c : arg) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
      return true;
  }
  return false;
}

// Inside quotes, '"', '`', '$' and '\' take a backslash; '%' is doubled everywhere, as a field
// code would otherwise be read.
std::string exec_argument(std::string_view arg) {
  std::string text;
  const bool quote = needs_quotes(arg);
  if (quote)
    text += '"';
  for (char c : arg) {
    if (c == '%') {
      text += "%%";
      continue;
    }
    if (quote && std::string_view("\"`$\\").find(c) != std::string_view::npos)
      text += '\\';
    text += c;
  }
  if (quote)
    text += '"';
  return text;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos)
    return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return fail("cannot read " + path.string());
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace

std::string exec_line(const fs::path& program, const std::vector<std::string>& args) {
  std::string line = exec_argument(program.string());
  for (const std::string& arg : args)
    line += ' ' + exec_argument(arg);
  return line;
}

std::string autostart_entry(std::string_view name, const fs::path& program,
                            const std::vector<std::string>& args) {
  std::string entry = "[Desktop Entry]\nType=Application\nName=";
  entry += name;
  entry += "\nExec=" + exec_line(program, args);
  entry += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return entry;
}

bool entry_enabled(std::string_view entry_text) {
  bool in_main_group = false;
  std::istringstream lines{std::string(entry_text)};
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string_view line = trimmed(raw);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group)
      continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (key == "Hidden" && value == "true")
      return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false")
      return false;
  }
  return true;
}

XdgAutostart::XdgAutostart(fs::path autostart_folder, std::string identifier,
                           std::string product_name, fs::path program, LauncherArgs args)
    : folder_(std::move(autostart_folder)),
      identifier_(std::move(identifier)),
      product_name_(std::move(product_name)),
      program_(std::move(program)),
      args_(std::move(args)) {}

fs::path XdgAutostart::entry_path() const {
  return folder_ / (identifier_ + ".desktop");
}

Result<void> XdgAutostart::enable() {
  const std::optional<std::vector<std::string>> args = args_();
  if (!args)
    return fail(std::string(kNotRegistered));
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error)
    return fail("cannot create " + folder_.string() + ": " + error.message());
  // Written aside and renamed over, so a session starting meanwhile never reads half an entry.
  const fs::path path = entry_path();
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << autostart_entry(product_name_, program_, *args);
    if (!file.flush())
      return fail("cannot write " + temporary.string());
  }
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return fail("cannot write " + path.string() + ": " + error.message());
  }
  return {};
}

Result<void> XdgAutostart::disable() {
  if (!args_())
    return fail(std::string(kNotRegistered));
  std::error_code error;
  fs::remove(entry_path(), error);
  if (error)
    return fail("cannot remove " + entry_path().string() + ": " + error.message());
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  if (!args_())
    return fail(std::string(kNotRegistered));
  std::error_code error;
  if (!fs::exists(entry_path(), error))
    return false;
  Result<std::string> text = read_file(entry_path());
  if (!text)
    return fail(text.error());
  return entry_enabled(text.value());
}

Result<fs::path> own_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error)
    return fail("cannot find the program's own file: " + error.message());
  return path;
}

}  // namespace tarnwick::linux_desktop
