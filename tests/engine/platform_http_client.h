#pragma once

// The platform's real HTTP client, which the engine's tests drive against the loopback server:
// WinHTTP on Windows, libcurl elsewhere.
#ifdef _WIN32
#include "platform/windows/winhttp_client.h"
#else
#include "platform/curl/curl_http_client.h"
#endif

namespace tarnwick::testing {

#ifdef _WIN32
using PlatformHttpClient = windows::WinHttpClient;
#else
using PlatformHttpClient = curl::CurlHttpClient;
#endif

}  // namespace tarnwick::testing
