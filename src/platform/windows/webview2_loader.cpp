#include "platform/windows/webview2_loader.h"

#include <utility>

#include "host/app_config.h"
#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

std::string reinstall() {
  return "Reinstall " + std::string(host::kProductName) + " to restore it.";
}

}  // namespace

Result<WebView2Loader> WebView2Loader::load(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kWebView2LoaderFile;
  // A loader whose own imports are missing must not raise the system's error box.
  DWORD previous_mode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
  const HMODULE module = LoadLibraryW(file.c_str());
  const DWORD error = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) {
    return fail("The web views cannot be shown: their loader " + narrow(file.wstring()) +
                " cannot be loaded (" + system_text(error) + "). " + reinstall());
  }
  const auto create_environment = reinterpret_cast<CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create_environment == nullptr) {
    FreeLibrary(module);
    return fail("The web views cannot be shown: " + narrow(file.wstring()) +
                " is not the WebView2 loader the program needs. " + reinstall());
  }
  return WebView2Loader(module, create_environment);
}

WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_environment_(std::exchange(other.create_environment_, nullptr)) {}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr)
    FreeLibrary(module_);
}

}  // namespace tarnwick::windows
