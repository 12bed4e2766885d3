#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "core/result.h"

namespace tarnwick::windows {

// UTF-8 inside the program, UTF-16 at the system's calls.
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for an error code, without its line break; "error N" when it has none.
std::string system_text(DWORD code);

// "<what>: <the system's message>" for the code, by default the calling thread's last error.
Error system_failure(std::string_view what, DWORD code = GetLastError());

}  // namespace tarnwick::windows
