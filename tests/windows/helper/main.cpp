// Another program for the Windows backend tests and the Wine benchmarks: each mode holds or shows
// something the tests then meet from their own process (the clipboard, a shortcut, a console with
// text, the user's running copy, an editor). Modes that
// hold something print "ready" once they do, and keep it until their input ends (the test closes it
// or ends the helper).
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "platform/windows/win32_single_instance.h"
#include "platform/windows/win32_text.h"

namespace {

void ready() {
  std::puts("ready");
  std::fflush(stdout);
}

void wait_for_end_of_input() {
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
    continue;
}

// Each argument as the C runtime split it, one line each, in UTF-8.
int print_arguments() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 2; i < count; ++i) {
    char utf8[1024];
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, args[i], -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("[%.*s]\n", length > 0 ? length - 1 : 0, utf8);
  }
  LocalFree(args);
  return 0;
}

// The bytes on standard input, to standard output; "err" to standard error; exit code 3.
int report_input() {
  char buffer[4096];
  DWORD got = 0;
  unsigned long total = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
    total += got;
  std::printf("%lu bytes in", total);
  std::fputs("err", stderr);
  return 3;
}

int hold_clipboard() {
  // Opened for a window of its own: Wine lets every opener without a window share it.
  HWND window =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr || !OpenClipboard(window))
    return 1;
  ready();
  wait_for_end_of_input();
  CloseClipboard();
  return 0;
}

// Holds the global shortcut whose modifiers and key are given in decimal.
int hold_hotkey(const char* modifiers, const char* key) {
  if (!RegisterHotKey(nullptr, 1, static_cast<UINT>(std::stoul(modifiers)),
                      static_cast<UINT>(std::stoul(key))))
    return 1;
  ready();
  wait_for_end_of_input();
  return 0;
}

// Writes two lines to the console it was given, then holds.
int show_console() {
  HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE)
    return 1;
  const wchar_t text[] = L"first line\r\nsecond: \u00e9t\u00e9\r\n";
  DWORD written = 0;
  if (!WriteConsoleW(console, text, static_cast<DWORD>(wcslen(text)), &written, nullptr))
    return 1;
  ready();
  wait_for_end_of_input();
  return 0;
}

// Starts as the program would, with the given identifier, data folder and request: exits with the
// number of the role the claim found (99 when it failed). With `hold`, a first copy prints "ready"
// and keeps its claim until its input ends, printing "show" or "quit" for every request it is
// handed.
int claim_instance(const char* identifier, const char* folder,
                   tarnwick::host::InstanceRequest request, bool hold) {
  using namespace tarnwick;
  RealClock clock;
  StdoutLog log;
  windows::Win32SingleInstance instance({
      .identifier = identifier,
      .folder = std::filesystem::path(windows::wide(folder)),
      .log = log,
      .clock = clock,
      .to_main_loop = [](std::function<void()> work) { work(); },
  });
  const Result<host::InstanceClaim> claimed = instance.claim(request);
  if (!claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().c_str());
    return 99;
  }
  if (hold && claimed.value().role == host::InstanceRole::First) {
    instance.on_request([](host::InstanceRequest handed) {
      std::puts(handed == host::InstanceRequest::Quit ? "quit" : "show");
      std::fflush(stdout);
    });
    ready();
    wait_for_end_of_input();
  }
  return static_cast<int>(claimed.value().role);
}

// The editor's whole text as one JSON string on a line of its own.
void print_text(HWND edit) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(edit, text.data(), static_cast<int>(text.size()))));
  std::puts(tarnwick::Json(tarnwick::windows::narrow(text)).dump().c_str());
  std::fflush(stdout);
}

LRESULT CALLBACK editor_procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  HWND edit = GetWindow(window, GW_CHILD);
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(w_param) == EN_CHANGE)
        print_text(edit);
      return 0;
    case WM_SIZE:
      MoveWindow(edit, 0, 0, LOWORD(l_param), HIWORD(l_param), TRUE);
      return 0;
    case WM_SETFOCUS:
      SetFocus(edit);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, w_param, l_param);
  }
}

// The user's editor, as bench/windows/press_to_paste.py meets it: a window titled TITLE whose edit
// control holds TEXT, all of it selected; every change of the text is printed (print_text).
int show_editor(const char* title, const char* text) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = editor_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"TarnwickBenchEditor";
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  if (!RegisterClassW(&window_class))
    return 1;
  HWND window = CreateWindowExW(0, window_class.lpszClassName,
                                tarnwick::windows::wide(title).c_str(), WS_OVERLAPPEDWINDOW, 100,
                                100, 480, 240, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr)
    return 1;
  HWND edit = CreateWindowExW(0, L"EDIT", tarnwick::windows::wide(text).c_str(),
                              WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, 0, 0, 480, 240,
                              window, nullptr, window_class.hInstance, nullptr);
  if (edit == nullptr)
    return 1;
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  print_text(edit);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace

// Prints whether a handle value (in decimal) names an open handle of this process: "open" when
// it was inherited.
int report_handle(const char* value) {
  DWORD flags = 0;
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::stoull(value)));
  std::fputs(GetHandleInformation(handle, &flags) ? "open" : "closed", stdout);
  return 0;
}

int main(int argc, char** argv) {
  // Lines end in "\n" alone, as the tests compare them.
  _setmode(_fileno(stdout), _O_BINARY);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "arguments")
    return print_arguments();
  if (mode == "handle" && argc == 3)
    return report_handle(argv[2]);
  if (mode == "input")
    return report_input();
  if (mode == "hold-clipboard")
    return hold_clipboard();
  if (mode == "console")
    return show_console();
  if ((mode == "claim-instance" || mode == "hold-instance" || mode == "quit-instance") &&
      argc == 4) {
    return claim_instance(argv[2], argv[3],
                          mode == "quit-instance" ? tarnwick::host::InstanceRequest::Quit
                                                  : tarnwick::host::InstanceRequest::Show,
                          mode == "hold-instance");
  }
  if (mode == "hold-hotkey" && argc == 4)
    return hold_hotkey(argv[2], argv[3]);
  if (mode == "editor" && argc == 4)
    return show_editor(argv[2], argv[3]);
  std::fprintf(stderr, "unknown mode: %s\n", mode.c_str());
  return 2;
}
