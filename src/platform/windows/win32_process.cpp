#include "platform/windows/win32_process.h"

#include <windows.h>

#include <thread>
#include <vector>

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

// A process attribute list naming the only handles a child inherits.
class InheritedHandles {
 public:
  template <std::size_t N>
  explicit InheritedHandles(HANDLE (&handles)[N]) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = list_or_null();
    ready_ = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
             UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                       sizeof handles, nullptr, nullptr);
  }
  ~InheritedHandles() {
    if (!storage_.empty())
      DeleteProcThreadAttributeList(list_or_null());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return list_or_null(); }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list_or_null() {
    return storage_.empty() ? nullptr
                            : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }
  std::vector<unsigned char> storage_;
  bool ready_ = false;
};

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

  // The child inherits its three pipe ends and nothing else: not the program's own handles, nor
  // the pipes of another run started at the same moment, whose reads would wait for this child.
  HANDLE inherited[] = {in_read.value, out_write.value, err_write.value};
  InheritedHandles only(inherited);
  if (!only.ready())
    return system_failure(what);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.value;
  startup.StartupInfo.hStdOutput = out_write.value;
  startup.StartupInfo.hStdError = err_write.value;
  startup.lpAttributeList = only.list();
  std::wstring line = command_line(wide(spec.program), spec.args);
  PROCESS_INFORMATION process{};
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT |
                      (spec.hidden ? CREATE_NO_WINDOW : 0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process))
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
