#include "host/file_log.h"

#include <system_error>

#include "core/text.h"
#include "host/durable_file.h"

namespace tarnwick::host {

std::string utf8_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

namespace {

std::string write_failure(const std::filesystem::path& file, const std::string& why) {
  return "Could not write " + utf8_path(file) + ": " + why;
}

}  // namespace

RotatingFileLog::RotatingFileLog(std::filesystem::path file, LineLog& warnings,
                                 RotationPolicy policy)
    : file_(std::move(file)), warnings_(warnings), policy_(policy) {}

void RotatingFileLog::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  std::optional<std::string> failed = append(line);
  if (!failed || failure_)
    return;
  failure_ = std::move(failed);
  warnings_.write("[Log] The log file cannot be written, its lines go to standard output only: " +
                  *failure_);
}

std::optional<std::string> RotatingFileLog::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

std::optional<std::string> RotatingFileLog::append(std::string_view line) {
  // The line break counts: a cut line with its break is exactly the limit.
  std::string kept(text::cut_bytes(line, policy_.max_bytes - 1));
  kept += '\n';
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file_, error);
  // The file is written through the handle only while it is the one this log wrote last: one
  // that was deleted, renamed or written by another program meanwhile is opened again by name.
  if (out_.is_open() && (error || size != written_ || out_.deleted()))
    out_.close();
  if (!error && size > 0 && size + kept.size() > policy_.max_bytes) {
    out_.close();
    if (std::optional<std::string> rotated = rotate())
      return rotated;
  }
  if (!out_.is_open()) {
    if (std::optional<std::string> opened = open())
      return opened;
  }
  if (Result<void> appended = out_.append(kept); !appended) {
    out_.close();
    return write_failure(file_, appended.error());
  }
  written_ += kept.size();
  return std::nullopt;
}

std::optional<std::string> RotatingFileLog::open() {
  Result<void> opened = out_.open(file_);
  if (!opened) {
    // The folder is made only when the file cannot be opened (a run's first line, or the folder
    // removed meanwhile), not again for every line.
    if (Result<void> folder = create_private_folder(file_.parent_path()); !folder)
      return folder.error();
    opened = out_.open(file_);
    if (!opened)
      return write_failure(file_, opened.error());
  }
  std::error_code error;
  written_ = std::filesystem::file_size(file_, error);
  if (error) {
    out_.close();
    return write_failure(file_, error.message());
  }
  return std::nullopt;
}

std::optional<std::string> RotatingFileLog::rotate() {
  // Every rename goes to a name just freed: Windows refuses to rename over a file.
  std::error_code error;
  std::filesystem::remove(predecessor(policy_.kept), error);
  if (error)
    return "Could not remove " + utf8_path(predecessor(policy_.kept)) + ": " + error.message();
  for (int number = policy_.kept; number >= 1; --number) {
    const std::filesystem::path from = number == 1 ? file_ : predecessor(number - 1);
    if (!std::filesystem::exists(from, error))
      continue;
    std::filesystem::rename(from, predecessor(number), error);
    if (error)
      return "Could not rename " + utf8_path(from) + ": " + error.message();
  }
  return std::nullopt;
}

std::filesystem::path RotatingFileLog::predecessor(int number) const {
  std::filesystem::path name = file_;
  name += "." + std::to_string(number);
  return name;
}

}  // namespace tarnwick::host
