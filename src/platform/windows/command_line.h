#pragma once

#include <string>
#include <vector>

namespace tarnwick::windows {

// A command line that the C runtime splits back into exactly these parts: the program in
// quotes, then each argument, quoted (with its quotes and the backslashes before them escaped)
// when it is empty or holds a space, a tab or a quote.
std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args);

}  // namespace tarnwick::windows
