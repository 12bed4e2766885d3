#include "windows/helper_process.h"

#include "platform/windows/command_line.h"
#include "platform/windows/registry_autostart.h"

namespace tarnwick::windows {

std::filesystem::path helper_program() {
  const Result<std::wstring> self = own_executable();
  return std::filesystem::path(self.ok() ? self.value() : L"").parent_path() /
         L"windows_test_helper.exe";
}

HeldByHelper::HeldByHelper(const std::vector<std::string>& args, DWORD creation_flags) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE input_read = nullptr, output_read = nullptr, output_write = nullptr;
  if (!CreatePipe(&input_read, &input_, &inherit, 0) ||
      !CreatePipe(&output_read, &output_write, &inherit, 0))
    return;
  SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input_read;
  startup.hStdOutput = output_write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = command_line(helper_program().wstring(), args);
  const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, creation_flags,
                                      nullptr, nullptr, &startup, &process_);
  CloseHandle(input_read);
  CloseHandle(output_write);
  if (started) {
    char buffer[16] = {};
    DWORD got = 0;
    ready_ = ReadFile(output_read, buffer, 5, &got, nullptr) && got == 5 &&
             std::string(buffer, 5) == "ready";
  }
  CloseHandle(output_read);
}

void HeldByHelper::release() {
  if (input_ != nullptr) {
    CloseHandle(input_);
    input_ = nullptr;
  }
  if (process_.hProcess != nullptr) {
    WaitForSingleObject(process_.hProcess, 10000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    process_ = {};
  }
}

void HeldByHelper::kill() {
  if (process_.hProcess != nullptr)
    TerminateProcess(process_.hProcess, 1);
  release();
}

HeldByHelper::~HeldByHelper() {
  release();
}

}  // namespace tarnwick::windows
