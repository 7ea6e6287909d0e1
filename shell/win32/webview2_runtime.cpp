/*
 * Finds the installed WebView2 runtime, loads its library into the process and keeps the address
 * of the library's function that creates environments. The search yields a folder, the folder a
 * library path, and the library the function pointer, so an object that find() returns can be
 * asked for an environment. Creating one has two outcomes at different times: an immediate error
 * from the call, or a later callback with the environment or an error.
 */
#include "shell/win32/webview2_runtime.hpp"

#include "platform/error.hpp"
#include "platform/win32/strings.hpp"
#include "shell/win32/environment_options.hpp"

#include <optional>

namespace kovel::shell::win32 {
namespace {

using platform::win32::to_utf16;

// Where the runtime's installer records its folder: the stable channel's client state.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kFolderOverride[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
// The runtime kind that the library is asked for: the installed (evergreen) runtime.
constexpr int kInstalledRuntime = 0;

// The value is read in two calls, one for its size and one for its text. A value that is absent,
// of another type or empty gives nullopt, so the caller can try the next place.
std::optional<std::wstring> registered_folder(HKEY root) {
    DWORD size = 0;
    // The 32-bit view, where the runtime's installer writes under HKEY_LOCAL_MACHINE (the same key either way
    // under HKEY_CURRENT_USER).
    const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
    // The size comes back in bytes. Under two bytes there is not even room for a terminator, and
    // the string below would have no characters.
    if (::RegGetValueW(root, kClientStateKey, L"EBWebView", flags, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return std::nullopt;
    // Bytes become UTF-16 units: 42 bytes make 21 units, which are 20 characters and the
    // terminator.
    std::wstring folder(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, kClientStateKey, L"EBWebView", flags, nullptr, folder.data(), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The terminator was read as part of the text. Left in, it would end the path before the parts
    // that find() appends.
    folder.resize(folder.find(L'\0') == std::wstring::npos ? folder.size() : folder.find(L'\0'));
    return folder.empty() ? std::nullopt : std::optional(folder);
}

std::optional<std::wstring> runtime_folder() {
    // With no buffer, the call returns the length with its terminator: 0 for an unset variable, 1
    // for an empty one. Both go on to the registry.
    if (const DWORD length = ::GetEnvironmentVariableW(kFolderOverride, nullptr, 0); length > 1) {
        std::wstring folder(length, L'\0');
        // The second call returns the length without the terminator, so a six-character folder
        // gives 7 above and is cut to 6 here.
        folder.resize(::GetEnvironmentVariableW(kFolderOverride, folder.data(), length));
        return folder;
    }
    if (auto folder = registered_folder(HKEY_CURRENT_USER))
        return folder;
    return registered_folder(HKEY_LOCAL_MACHINE);
}

} // namespace

Result<WebView2Runtime> WebView2Runtime::find() {
    auto folder = runtime_folder();
    if (!folder)
        return make_error("the Microsoft Edge WebView2 Runtime is not installed");
    auto library = std::filesystem::path(*folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
    // With this flag, the libraries that this one depends on are looked for in its own folder
    // instead of the program's. The flag needs an absolute path.
    HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return platform::last_os_error("the Microsoft Edge WebView2 Runtime cannot be loaded from " +
                                       platform::win32::to_utf8(library.wstring()));
    // The library stays loaded for the life of the process, as the web views need it.
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
    if (!create)
        return make_error("the Microsoft Edge WebView2 Runtime at " +
                          platform::win32::to_utf8(library.wstring()) + " cannot create web views");
    return WebView2Runtime(std::move(library), create);
}

Result<void> WebView2Runtime::create_environment(const EnvironmentSettings& settings, Created created) const {
    auto options = EnvironmentOptions::make(settings);
    auto handler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::make(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [created = std::move(created)](HRESULT result, ICoreWebView2Environment* environment) {
            // A success code without an environment also counts as a failure, so `created` never
            // gets a null environment as its value.
            if (FAILED(result) || !environment)
                created(make_error("the WebView2 runtime did not start: " +
                                   platform::os_error(static_cast<std::uint32_t>(result)).message));
            else
                created(ComPtr<ICoreWebView2Environment>(environment));
            return S_OK;
        });
    const HRESULT result =
        create_(true, kInstalledRuntime, settings.user_data_folder.c_str(), options.Get(), handler.Get());
    // A refusal at this point goes to the caller as the return value; this function does not also
    // pass it to `created`.
    if (FAILED(result))
        return make_error("the WebView2 runtime did not start: " +
                          platform::os_error(static_cast<std::uint32_t>(result)).message);
    return {};
}

} // namespace kovel::shell::win32
