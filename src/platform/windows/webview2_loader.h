#pragma once

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <string>

#include "core/result.h"

namespace tarnwick::windows {

// The loader's file, shipped beside the program.
inline constexpr const wchar_t* kWebView2LoaderFile = L"WebView2Loader.dll";

// The loader's entries, as the SDK declares them: the one that makes the web views'
// environment, and the one that finds the installed runtime.
using CreateEnvironmentWithOptions = decltype(&CreateCoreWebView2EnvironmentWithOptions);
using GetAvailableBrowserVersion = decltype(&GetAvailableCoreWebView2BrowserVersionString);

// The WebView2 loader, looked up at run time (LoadLibraryW, GetProcAddress) rather than linked,
// so that a missing or broken loader gets the program's own message instead of the system's
// error box at start. Stays loaded while this lives.
class WebView2Loader {
 public:
  // Loads the loader from `folder` (the program's own) and finds its entry. Fails with a
  // message for the user that names the file and what to do.
  static Result<WebView2Loader> load(const std::filesystem::path& folder);
  ~WebView2Loader();
  WebView2Loader(WebView2Loader&& other) noexcept;
  WebView2Loader(const WebView2Loader&) = delete;
  WebView2Loader& operator=(const WebView2Loader&) = delete;
  WebView2Loader& operator=(WebView2Loader&&) = delete;

  CreateEnvironmentWithOptions create_environment() const { return create_environment_; }

  // The version of the WebView2 runtime the views would run on. Fails with a message for the
  // user when none is installed (or the loader cannot tell).
  Result<std::string> runtime_version() const;

 private:
  WebView2Loader(HMODULE module, CreateEnvironmentWithOptions create_environment,
                 GetAvailableBrowserVersion browser_version)
      : module_(module),
        create_environment_(create_environment),
        browser_version_(browser_version) {}
  HMODULE module_;
  CreateEnvironmentWithOptions create_environment_;
  GetAvailableBrowserVersion browser_version_;
};

}  // namespace tarnwick::windows
