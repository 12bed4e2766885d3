#include "platform/windows/app_data_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, std::string_view identifier) {
  wchar_t* known = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, 0, nullptr, &known);
  std::filesystem::path folder;
  if (SUCCEEDED(result))
    folder = std::filesystem::path(known) / wide(identifier);
  CoTaskMemFree(known);
  if (FAILED(result))
    return system_failure("cannot find the user's application data folder",
                          static_cast<DWORD>(result));
  return folder;
}

}  // namespace

Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  return known_folder(FOLDERID_RoamingAppData, identifier);
}

Result<std::filesystem::path> local_app_data_folder(std::string_view identifier) {
  return known_folder(FOLDERID_LocalAppData, identifier);
}

}  // namespace tarnwick::windows
