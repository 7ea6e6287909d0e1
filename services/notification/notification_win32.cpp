// Toasts on Windows through the Windows Runtime's toast notifier.
#include "services/notification/notification_win32.hpp"

#include "platform/error.hpp"
#include "platform/process.hpp"
#include "platform/win32/com.hpp"
#include "platform/win32/strings.hpp"
#include "platform/win32/version.hpp"
#include "platform/win32/windows.hpp"

#include <cstdio>
#include <roapi.h>
#include <thread>
#include <winstring.h>
#include <wrl/client.h>

namespace kovel::services::notification {
namespace {

using Microsoft::WRL::ComPtr;

// The Windows Runtime interfaces a toast needs. mingw-w64's headers have the runtime's activation and
// string functions (roapi.h, winstring.h) but neither Windows.UI.Notifications nor Windows.Data.Xml.Dom,
// so these are declared as the Windows metadata publishes them: the methods in vtable order, up to the
// last one used here. COM objects are released, never deleted, so they have no virtual destructor.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IXmlDocumentIO : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) = 0;
};
struct IToastNotificationFactory : IInspectable {
    // `content` is the document's IXmlDocument; `notification` receives an IToastNotification.
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IInspectable* content,
                                                              IInspectable** notification) = 0;
};
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IInspectable* notification) = 0;
};
struct IToastNotificationManagerStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** notifier) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING app_id,
                                                                IToastNotifier** notifier) = 0;
};
#pragma GCC diagnostic pop

constexpr IID kXmlDocument = {0xf7f3a506, 0x1e87, 0x42d6, {0xbc, 0xfb, 0xb8, 0xc8, 0x09, 0xfa, 0x54, 0x94}};
constexpr IID kXmlDocumentIO = {0x6cd0e74e, 0xee65, 0x4489, {0x9e, 0xbf, 0xca, 0x43, 0xe8, 0x7b, 0xa6, 0x37}};
constexpr IID kToastNotificationFactory = {
    0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
constexpr IID kToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};

// PowerShell's application user model id, registered on every Windows 10 and later.
constexpr wchar_t kPowerShellAppId[] =
    L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}\\WindowsPowerShell\\v1.0\\powershell.exe";

Error failure(std::string_view step, HRESULT result) {
    return make_error(std::string(step) + ": " +
                      platform::os_error(static_cast<std::uint32_t>(result)).message);
}

// A Windows Runtime string that owns its copy of the text.
class RuntimeString {
public:
    explicit RuntimeString(std::wstring_view text) {
        if (FAILED(::WindowsCreateString(text.data(), static_cast<UINT32>(text.size()), &string_)))
            string_ = nullptr; // an empty string: the call that takes it then fails
    }
    RuntimeString(const RuntimeString&) = delete;
    RuntimeString& operator=(const RuntimeString&) = delete;
    ~RuntimeString() { ::WindowsDeleteString(string_); }
    HSTRING get() const { return string_; }

private:
    HSTRING string_ = nullptr;
};

Result<ComPtr<IInspectable>> toast_document(const std::string& xml) {
    ComPtr<IInspectable> document;
    HRESULT result = ::RoActivateInstance(RuntimeString(L"Windows.Data.Xml.Dom.XmlDocument").get(),
                                          document.GetAddressOf());
    if (FAILED(result))
        return failure("could not create the toast document", result);
    ComPtr<IXmlDocumentIO> loader;
    result = document->QueryInterface(kXmlDocumentIO, reinterpret_cast<void**>(loader.GetAddressOf()));
    if (SUCCEEDED(result))
        result = loader->LoadXml(RuntimeString(platform::win32::to_utf16(xml)).get());
    if (FAILED(result))
        return failure("could not read the toast document", result);
    // The toast takes the document by its IXmlDocument interface.
    ComPtr<IInspectable> content;
    result = document->QueryInterface(kXmlDocument, reinterpret_cast<void**>(content.GetAddressOf()));
    if (FAILED(result))
        return failure("could not read the toast document", result);
    return content;
}

Result<ComPtr<IInspectable>> toast(const ComPtr<IInspectable>& content) {
    ComPtr<IToastNotificationFactory> factory;
    HRESULT result =
        ::RoGetActivationFactory(RuntimeString(L"Windows.UI.Notifications.ToastNotification").get(),
                                 kToastNotificationFactory, reinterpret_cast<void**>(factory.GetAddressOf()));
    ComPtr<IInspectable> notification;
    if (SUCCEEDED(result))
        result = factory->CreateToastNotification(content.Get(), notification.GetAddressOf());
    if (FAILED(result))
        return failure("could not create the toast", result);
    return notification;
}

Result<ComPtr<IToastNotifier>> notifier(const std::wstring& app_id) {
    ComPtr<IToastNotificationManagerStatics> manager;
    HRESULT result = ::RoGetActivationFactory(
        RuntimeString(L"Windows.UI.Notifications.ToastNotificationManager").get(),
        kToastNotificationManagerStatics, reinterpret_cast<void**>(manager.GetAddressOf()));
    ComPtr<IToastNotifier> found;
    if (SUCCEEDED(result))
        result = manager->CreateToastNotifierWithId(RuntimeString(app_id).get(), found.GetAddressOf());
    if (FAILED(result))
        return failure("could not reach the toast notifier of " + platform::win32::to_utf8(app_id), result);
    return found;
}

// With KOVEL_DEBUG_NOTIFICATIONS set, each toast is told on standard error once Windows has taken or
// refused it, on one line: where no toast shows (Wine, a system without the toast platform) this is the
// only trace of what the program asked for.
bool telling_toasts() {
    static const bool telling = ::GetEnvironmentVariableW(L"KOVEL_DEBUG_NOTIFICATIONS", nullptr, 0) > 0;
    return telling;
}

void tell_toast(const std::wstring& app_id, const std::string& xml, const Result<void>& sent) {
    const std::string outcome = sent ? "shown" : "not shown: " + sent.error().message;
    std::fprintf(stderr, "toast for %s: %s: %s\n", platform::win32::to_utf8(app_id).c_str(), xml.c_str(),
                 outcome.c_str());
}

} // namespace

std::wstring toast_app_id(const std::filesystem::path& executable, const std::string& identifier) {
    const auto folder = executable.parent_path();
    const auto build = folder.filename();
    if (folder.parent_path().filename() == L"target" && (build == L"debug" || build == L"release"))
        return kPowerShellAppId;
    return platform::win32::to_utf16(identifier);
}

ToastLayout toast_layout(unsigned major_version, unsigned minor_version) {
    // Windows 8 is 6.2, Windows 8.1 is 6.3; Windows 10 and 11 are 10.0.
    return major_version == 6 && (minor_version == 2 || minor_version == 3) ? ToastLayout::Windows8
                                                                            : ToastLayout::Generic;
}

Result<void> send_toast(const std::string& xml, const std::wstring& app_id) {
    platform::win32::ComScope com;
    if (FAILED(com.result()))
        return failure("could not start the Windows Runtime", com.result());
    auto content = TRY(toast_document(xml));
    auto notification = TRY(toast(content));
    auto shown_by = TRY(notifier(app_id));
    if (HRESULT result = shown_by->Show(notification.Get()); FAILED(result))
        return failure("could not show the toast", result);
    return {};
}

void show(const Notification& notification, const std::string&, const std::string& identifier) {
    // The toast shows the name and icon registered for its application id, not the product name.
    auto version = platform::win32::windows_version();
    const auto layout = version ? toast_layout(version->major, version->minor) : ToastLayout::Generic;
    auto executable = platform::executable_file();
    auto app_id = toast_app_id(executable ? *executable : std::filesystem::path(), identifier);
    // Reaching the toast platform may take a while, and page script is not told the outcome.
    std::thread([xml = toast_xml(notification, layout), app_id = std::move(app_id)] {
        auto sent = send_toast(xml, app_id);
        if (telling_toasts())
            tell_toast(app_id, xml, sent);
    }).detach();
}

} // namespace kovel::services::notification
