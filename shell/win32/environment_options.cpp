/*
 * Hands the web view runtime its start-up options and works out two such values, the switches and
 * the interface language, as UTF-8 text. make() converts the settings to UTF-16 once and stores
 * them; the runtime then reads them back through the getters, and each string getter gives out a
 * fresh allocation that the reader frees. The object lives by its reference count, which begins at
 * one and belongs to the pointer that make() returns.
 */
#include "shell/win32/environment_options.hpp"

#include "common/url.hpp"
#include "platform/win32/strings.hpp"

namespace kovel::shell::win32 {
namespace {

using platform::win32::to_utf16;

// Features of the runtime that are not for an embedded application window (the browser's own pop-up
// UI and PDF UI, its download reputation check), and the composition that redraws without flicker.
constexpr std::string_view kDefaultArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
    "--enable-features=RemoveRedirectionBitmap";

} // namespace

ComPtr<ICoreWebView2EnvironmentOptions> EnvironmentOptions::make(const EnvironmentSettings& settings) {
    auto* options = new EnvironmentOptions();
    options->browser_arguments_ = to_utf16(settings.browser_arguments);
    options->language_ = to_utf16(settings.language);
    options->target_browser_version_ = to_utf16(settings.target_browser_version);
    ComPtr<ICoreWebView2EnvironmentOptions> owned;
    // Attach takes over the reference the object is born with. A plain assignment would add a
    // second one, and the object would outlive its last user.
    owned.Attach(options);
    return owned;
}

HRESULT EnvironmentOptions::QueryInterface(REFIID asked, void** out) {
    if (!out)
        return E_POINTER;
    if (asked == IID_ICoreWebView2EnvironmentOptions || asked == IID_IUnknown) {
        *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        // The pointer handed out carries a reference of its own, which the caller gives back with
        // Release.
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG EnvironmentOptions::Release() {
    // The new count is kept in a local, because the member is gone once the object has deleted
    // itself.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
    return give_string(browser_arguments_, value);
}
HRESULT EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
    // A null value clears the text; a wide string cannot be assigned from a null pointer.
    browser_arguments_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_Language(LPWSTR* value) {
    return give_string(language_, value);
}
HRESULT EnvironmentOptions::put_Language(LPCWSTR value) {
    language_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    return give_string(target_browser_version_, value);
}
HRESULT EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
    target_browser_version_ = value ? value : L"";
    return S_OK;
}
HRESULT EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (!allow)
        return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
}
HRESULT EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
    single_sign_on_ = allow;
    return S_OK;
}

std::string browser_arguments(const config::WindowConfig& config) {
    // The record's switches replace the defaults and the proxy together, even when they are an
    // empty string.
    if (config.additional_browser_args)
        return *config.additional_browser_args;
    std::string arguments(kDefaultArguments);
    if (config.proxy_url)
        if (auto proxy = Url::parse(*config.proxy_url);
            proxy && (proxy->scheme() == "http" || proxy->scheme() == "socks5") && !proxy->host().empty())
            arguments += " --proxy-server=" + proxy->scheme() + "://" + proxy->host() + ":" +
                         (proxy->port()               ? std::to_string(*proxy->port())
                          : proxy->scheme() == "http" ? "80"
                                                      : "1080");
    return arguments;
}

std::string user_interface_language() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The call returns the number of characters written, so zero means failure.
    if (!::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                            LOCALE_NAME_MAX_LENGTH, 0))
        return "";
    return platform::win32::to_utf8(name);
}

} // namespace kovel::shell::win32
