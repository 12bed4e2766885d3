#include "platform/windows/win32_process.h"

#include <windows.h>

#include <thread>

#include "platform/windows/command_line.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  void close() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE)
      CloseHandle(value);
    value = nullptr;
  }
};

// A pipe whose write end the child inherits; the read end stays ours.
bool make_pipe(Handle& read_end, Handle& write_end) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreatePipe(&read_end.value, &write_end.value, &inherit, 0) &&
         SetHandleInformation(read_end.value, HANDLE_FLAG_INHERIT, 0);
}

std::string read_all(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    bytes.append(buffer, got);
  return bytes;
}

}  // namespace

Result<host::ProcessOutput> Win32ProcessRunner::run(const host::ProcessSpec& spec) {
  const std::string what = "cannot start " + spec.program;
  Handle out_read, out_write, err_read, err_write, in_read, in_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write))
    return system_failure(what);
  // Empty input: a pipe whose write end is closed before the program starts.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(&in_read.value, &in_write.value, &inherit, 0))
    return system_failure(what);
  in_write.close();

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read.value;
  startup.hStdOutput = out_write.value;
  startup.hStdError = err_write.value;
  std::wstring line = command_line(wide(spec.program), spec.args);
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (spec.hidden ? CREATE_NO_WINDOW : 0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &process))
    return system_failure(what);
  Handle process_handle, thread_handle;
  process_handle.value = process.hProcess;
  thread_handle.value = process.hThread;
  // Only the child holds the write ends now, so the reads end when it does.
  out_write.close();
  err_write.close();
  in_read.close();

  host::ProcessOutput output;
  std::thread errors([&] { output.err = read_all(err_read.value); });
  output.out = read_all(out_read.value);
  errors.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.hProcess, &exit_code))
    return system_failure("cannot wait for " + spec.program);
  output.exit_code = static_cast<int>(exit_code);
  return output;
}

}  // namespace tarnwick::windows
