// The WebView2 SDK's header includes "EventToken.h", as the Windows SDK spells it; mingw-w64 has
// the same declarations (EventRegistrationToken) as eventtoken.h, which a case-sensitive file
// system does not find under the other name.
#pragma once

#include <eventtoken.h>
