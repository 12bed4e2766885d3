#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/log.h"
#include "host/append_file.h"

namespace tarnwick::host {

// The log file's name, in the folder each platform keeps it in.
inline constexpr std::string_view kLogFileName = "tarnwick.log";

// A path as log lines and the shells take it: UTF-8 on every system.
std::string utf8_path(const std::filesystem::path& path);

// How big the log file grows and how many of its predecessors stay: a few MB at most.
struct RotationPolicy {
  std::uintmax_t max_bytes = 1024 * 1024;
  int kept = 3;  // at least 1
};

// Appends each line to a file, so that a program without standard output (a Windows program)
// still leaves its log where the user can find it. When a line would take the file past
// `max_bytes`, the file becomes "<name>.1", the one before "<name>.2", and so on up to
// "<name>.<kept>"; the oldest goes. A line longer than the limit is cut to it (at a character
// boundary), so no file ever exceeds it. A missing folder is made, readable by the user alone.
//
// The file stays open between lines; each line is handed to the system before `write` returns,
// so a crash loses none.
//
// Writing never fails its caller: the first line that cannot be written puts one warning on
// `warnings` (standard output), and the next lines are tried again, quietly.
class RotatingFileLog final : public LineLog {
 public:
  RotatingFileLog(std::filesystem::path file, LineLog& warnings, RotationPolicy policy = {});

  void write(std::string_view line) override;

  const std::filesystem::path& path() const { return file_; }
  // Why the first line that failed could not be written; none while every one was.
  std::optional<std::string> failure() const;

 private:
  std::optional<std::string> append(std::string_view line);
  std::optional<std::string> open();
  std::optional<std::string> rotate();
  std::filesystem::path predecessor(int number) const;

  const std::filesystem::path file_;
  LineLog& warnings_;
  const RotationPolicy policy_;
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  AppendFile out_;
  std::uintmax_t written_ = 0;  // the file's size after this log's last line
};

// The program's log: each line on standard output and in the rotating file.
class ProgramLog final : public LineLog {
 public:
  explicit ProgramLog(std::filesystem::path file) : file_(std::move(file), out_) {}

  void write(std::string_view line) override {
    out_.write(line);
    file_.write(line);
  }

  const RotatingFileLog& file() const { return file_; }

 private:
  StdoutLog out_;
  RotatingFileLog file_;
};

}  // namespace tarnwick::host
