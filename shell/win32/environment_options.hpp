#pragma once

// The options object that the runtime reads when it starts the browser process. The SDK's own
// implementation needs a library that mingw-w64 lacks, so it is written here: values set once, read back.

#include "config/window_config.hpp"
#include "shell/win32/com.hpp"
#include "shell/win32/webview2_runtime.hpp"

#include <WebView2.h>
#include <string>

namespace kovel::shell::win32 {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor" // released, never deleted through the interface
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
public:
    static ComPtr<ICoreWebView2EnvironmentOptions> make(const EnvironmentSettings& settings);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

private:
    EnvironmentOptions() = default;
    ~EnvironmentOptions() = default;

    std::wstring browser_arguments_, language_, target_browser_version_;
    BOOL single_sign_on_ = FALSE;
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

// The browser's command-line switches for a web view of this window: the record's own when it has any,
// else the program's defaults and the record's proxy.
std::string browser_arguments(const config::WindowConfig& config);

// The user's interface language as a locale name ("de-CH"), or empty when the system names none.
std::string user_interface_language();

} // namespace kovel::shell::win32
