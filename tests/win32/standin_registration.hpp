#pragma once

// The stand-in WebView2 runtime (webview2_standin/) put where the program looks for the runtime.

#include "registry_helpers.hpp"
#include "test_support.hpp"

#include <filesystem>

namespace kovel::win32::testing {

// Where the runtime's installer records the runtime's folder, for the current user.
inline constexpr wchar_t kRuntimeClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Copies the stand-in into `folder` as the installer lays the runtime out: <folder>\EBWebView\x64.
inline std::filesystem::path install_standin(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
    std::filesystem::copy_file(beside_this_program(L"EmbeddedBrowserWebView.dll"),
                               folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    return folder;
}

// Registers `folder` as the runtime's for the current user, for one scope.
class RuntimeRegistration {
public:
    explicit RuntimeRegistration(const std::filesystem::path& folder) {
        write_value(kRuntimeClientStateKey, L"EBWebView", REG_SZ, string_data(folder.wstring()));
    }
    ~RuntimeRegistration() { delete_value(kRuntimeClientStateKey, L"EBWebView"); }
    RuntimeRegistration(const RuntimeRegistration&) = delete;
    RuntimeRegistration& operator=(const RuntimeRegistration&) = delete;
};

} // namespace kovel::win32::testing
