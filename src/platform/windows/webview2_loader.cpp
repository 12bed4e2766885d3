/*
 * Loads the WebView2 loader library at run time and finds the two entries the program calls. load
 * hands out a WebView2Loader only when the library and both entries were found; from then on that
 * object owns the module and frees it. runtime_version asks the loader for the installed runtime
 * and turns its several ways of saying "none" into a failure.
 */
#include "platform/windows/webview2_loader.h"

#include <objbase.h>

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
  // The mode belongs to this thread only, and is put back on success and failure alike.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
  const HMODULE module = LoadLibraryW(file.c_str());
  // Read before the error mode is restored, as a further system call may overwrite the value. It
  // counts only when `module` is null.
  const DWORD error = GetLastError();
  SetThreadErrorMode(previous_mode, nullptr);
  if (module == nullptr) {
    return fail("The web views cannot be shown: their loader " + narrow(file.wstring()) +
                " cannot be loaded (" + system_text(error) + "). " + reinstall());
  }
  const auto create_environment = reinterpret_cast<CreateEnvironmentWithOptions>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  const auto browser_version = reinterpret_cast<GetAvailableBrowserVersion>(reinterpret_cast<void*>(
      GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (create_environment == nullptr || browser_version == nullptr) {
    // No WebView2Loader owns the module yet, so it is freed here by hand.
    FreeLibrary(module);
    return fail("The web views cannot be shown: " + narrow(file.wstring()) +
                " is not the WebView2 loader the program needs. " + reinstall());
  }
  return WebView2Loader(module, create_environment, browser_version);
}

Result<std::string> WebView2Loader::runtime_version() const {
  LPWSTR version = nullptr;
  // The null folder asks for the installed runtime instead of one shipped in a folder.
  const HRESULT found = browser_version_(nullptr, &version);
  std::string text;
  if (version != nullptr) {
    // Copied and freed before the result is checked, so that neither failure below leaks the
    // string.
    text = narrow(version);
    CoTaskMemFree(version);
  }
  if (FAILED(found))
    return system_failure("the WebView2 runtime is not installed", static_cast<DWORD>(found));
  // The loader answers success without a version when it finds no runtime at all.
  if (text.empty())
    return fail("the WebView2 runtime is not installed");
  return text;
}

// The source is left with a null module, so its destructor frees nothing and the library is
// unloaded once.
WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      create_environment_(std::exchange(other.create_environment_, nullptr)),
      browser_version_(std::exchange(other.browser_version_, nullptr)) {}

WebView2Loader::~WebView2Loader() {
  if (module_ != nullptr)
    FreeLibrary(module_);
}

}  // namespace tarnwick::windows
