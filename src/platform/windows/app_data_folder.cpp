#include "platform/windows/app_data_folder.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

Result<std::filesystem::path> app_data_folder(std::string_view identifier) {
  wchar_t* roaming = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  std::filesystem::path folder;
  if (SUCCEEDED(result))
    folder = std::filesystem::path(roaming) / wide(identifier);
  CoTaskMemFree(roaming);
  if (FAILED(result))
    return system_failure("cannot find the user's application data folder",
                          static_cast<DWORD>(result));
  return folder;
}

}  // namespace tarnwick::windows
