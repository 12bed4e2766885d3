# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), restored at configure time into the
# build folder at one pinned version through dotnet's own client, and checked against the pinned
# SHA-512 of the package. Nothing of it is committed. Offers:
# - `tarnwick::webview2`: an imported target with the SDK's headers (build/native/include) and
#   the program's own stand-ins for what mingw-w64 names differently;
# - TARNWICK_WEBVIEW2_LOADER_DLL: the x64 WebView2Loader.dll, to go beside the program.
set(TARNWICK_WEBVIEW2_VERSION 1.0.4314.35)
set(TARNWICK_WEBVIEW2_SHA512
    70e6a256a3f7066407327c46a59cc034cdb6b545e0c9cae2b322478c818dcc868cb26f225e3ecac7e71e620f916d8c09b734f4d3da9f7054e872f54b63e7a433)
set(TARNWICK_NUGET_SOURCE "" CACHE STRING
    "NuGet source for the WebView2 SDK (empty: the sources dotnet is configured with)")

set(webview2_packages ${CMAKE_BINARY_DIR}/nuget)
set(webview2_root ${webview2_packages}/microsoft.web.webview2/${TARNWICK_WEBVIEW2_VERSION})
set(webview2_package ${webview2_root}/microsoft.web.webview2.${TARNWICK_WEBVIEW2_VERSION}.nupkg)

function(tarnwick_restore_webview2)
  find_program(TARNWICK_DOTNET dotnet)
  if(NOT TARNWICK_DOTNET)
    message(FATAL_ERROR "The Windows build needs the WebView2 SDK from NuGet, restored with the "
                        ".NET SDK's `dotnet`, which is not on PATH")
  endif()
  # A throwaway project whose only purpose is the package reference; its framework is the
  # installed SDK's own, so the restore needs no targeting pack from the network.
  execute_process(COMMAND ${TARNWICK_DOTNET} --version OUTPUT_VARIABLE dotnet_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
  set(project_dir ${webview2_packages}/restore)
  file(WRITE ${project_dir}/webview2-sdk.csproj
"<Project Sdk=\"Microsoft.NET.Sdk\">
  <PropertyGroup>
    <TargetFramework>net${dotnet_major}.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include=\"Microsoft.Web.WebView2\" Version=\"[${TARNWICK_WEBVIEW2_VERSION}]\" />
  </ItemGroup>
</Project>
")
  set(source_args)
  if(TARNWICK_NUGET_SOURCE)
    set(source_args --source ${TARNWICK_NUGET_SOURCE})
  endif()
  message(STATUS "Restoring Microsoft.Web.WebView2 ${TARNWICK_WEBVIEW2_VERSION} from NuGet")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
            ${TARNWICK_DOTNET} restore ${project_dir}/webview2-sdk.csproj
            --packages ${webview2_packages} ${source_args}
    RESULT_VARIABLE restored
    OUTPUT_VARIABLE restore_output
    ERROR_VARIABLE restore_output
    TIMEOUT 600)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${webview2_package})
    # dotnet's own words on what went wrong are its error lines.
    string(REGEX MATCHALL "[^\n]*error[^\n]*" errors "${restore_output}")
    list(REMOVE_DUPLICATES errors)
    list(JOIN errors "\n" errors)
    message(FATAL_ERROR "Cannot restore the WebView2 SDK (Microsoft.Web.WebView2 "
                        "${TARNWICK_WEBVIEW2_VERSION}) from NuGet, which the Windows build needs: "
                        "is NuGet reachable?\n${errors}")
  endif()
endfunction()

if(NOT EXISTS ${webview2_package})
  tarnwick_restore_webview2()
endif()
file(SHA512 ${webview2_package} webview2_sha512)
if(NOT webview2_sha512 STREQUAL TARNWICK_WEBVIEW2_SHA512)
  # Gone, so the next configure restores it afresh rather than trusting it.
  file(REMOVE_RECURSE ${webview2_root})
  message(FATAL_ERROR "The restored WebView2 SDK package does not match its pinned SHA-512 "
                      "(cmake/webview2.cmake): expected ${TARNWICK_WEBVIEW2_SHA512}, got "
                      "${webview2_sha512}; it was removed")
endif()

add_library(tarnwick::webview2 INTERFACE IMPORTED)
target_include_directories(tarnwick::webview2 SYSTEM INTERFACE
  ${webview2_root}/build/native/include
  ${PROJECT_SOURCE_DIR}/src/platform/windows/sdk_shims)
set(TARNWICK_WEBVIEW2_LOADER_DLL ${webview2_root}/build/native/x64/WebView2Loader.dll)

# Puts the loader beside a program after each link, where the program looks for it (as it lies
# beside the installed one).
function(tarnwick_place_webview2_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TARNWICK_WEBVIEW2_LOADER_DLL}
            $<TARGET_FILE_DIR:${target}>/WebView2Loader.dll
    VERBATIM)
endfunction()
