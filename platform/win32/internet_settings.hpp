#pragma once

// The user's proxy settings from the registry (Windows only).

#include "common/internet_proxy.hpp"

namespace kovel::platform::win32 {

// This user's settings (Internet Settings: ProxyEnable, ProxyServer, ProxyOverride); values that are
// missing or of the wrong type read as unset.
InternetProxySettings read_internet_proxy_settings();

} // namespace kovel::platform::win32
