#pragma once

// The installed WebView2 runtime, found and started without the SDK's loader library, so that the program
// is one file that needs nothing beside it.

#include "common/result.hpp"
#include "shell/win32/com.hpp"

#include <WebView2.h>
#include <filesystem>
#include <functional>
#include <string>

namespace kovel::shell::win32 {

// What a user without the runtime is told, and where the runtime comes from.
inline constexpr std::string_view kRuntimeDownloadPage =
    "https://developer.microsoft.com/microsoft-edge/webview2/";

// The runtime version of the SDK this program is built with (scripts/win32-sdk): the web views use no
// newer interface, and an older runtime will not start for them.
inline constexpr std::string_view kTargetBrowserVersion = "131.0.2903.40";

// The environment's settings: its profile folder and the options the browser process starts with.
struct EnvironmentSettings {
    std::filesystem::path user_data_folder;
    std::string browser_arguments;
    std::string language;
    std::string target_browser_version;
};

class WebView2Runtime {
public:
    // The runtime's library: the folder that WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names, else the one that
    // the runtime's installer registered for the user, else for the machine; in it,
    // EBWebView\x64\EmbeddedBrowserWebView.dll. An error says what is missing.
    static Result<WebView2Runtime> find();

    // Starts the browser process; `created` is called later on this thread, which must be a
    // single-threaded apartment with a message loop.
    using Created = std::function<void(Result<ComPtr<ICoreWebView2Environment>>)>;
    Result<void> create_environment(const EnvironmentSettings& settings, Created created) const;

    const std::filesystem::path& library() const { return library_; }

private:
    using CreateEnvironment = HRESULT(STDMETHODCALLTYPE*)(
        bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

    WebView2Runtime(std::filesystem::path library, CreateEnvironment create)
        : library_(std::move(library)), create_(create) {}

    std::filesystem::path library_;
    CreateEnvironment create_;
};

} // namespace kovel::shell::win32
