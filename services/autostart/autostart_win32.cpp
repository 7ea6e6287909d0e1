// Start at login on Windows: a value in the user's Run key starts the program at login, and the value of
// the same name under Explorer\StartupApproved\Run records whether the user switched the entry off in
// the system's start-up settings.
#include "platform/error.hpp"
#include "platform/win32/handle.hpp"
#include "platform/win32/strings.hpp"
#include "services/autostart/autostart.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kovel::services::autostart {
namespace {

constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovalKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// A 4-byte state (2: on) and an 8-byte time stamp. Switching the entry off in the start-up settings
// stores the time of the change there, so only a zero time stamp reads as on.
constexpr std::array<BYTE, 12> kApproved{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr size_t kTimeStampSize = 8;

using platform::win32::RegistryKey;

// Opens an existing key of the current user; a missing key is an error, never created.
Result<RegistryKey> open_key(const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key);
    if (status != ERROR_SUCCESS)
        return platform::os_error(static_cast<std::uint32_t>(status));
    return RegistryKey(key);
}

Result<void> set_value(const RegistryKey& key, const std::wstring& name, DWORD type, const BYTE* data,
                       size_t size) {
    LSTATUS status = ::RegSetValueExW(key.get(), name.c_str(), 0, type, data, static_cast<DWORD>(size));
    if (status != ERROR_SUCCESS)
        return platform::os_error(static_cast<std::uint32_t>(status));
    return {};
}

enum class Approval { On, Off, Unknown };

Approval read_approval(const std::wstring& name) {
    auto key = open_key(kApprovalKey, KEY_READ);
    if (!key)
        return Approval::Unknown;
    DWORD size = 0;
    if (::RegQueryValueExW(key->get(), name.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return Approval::Unknown;
    std::vector<BYTE> data(size);
    if (::RegQueryValueExW(key->get(), name.c_str(), nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS)
        return Approval::Unknown;
    data.resize(size);
    if (data.size() < kTimeStampSize)
        return Approval::Unknown;
    bool zero_time_stamp =
        std::all_of(data.end() - kTimeStampSize, data.end(), [](BYTE b) { return b == 0; });
    return zero_time_stamp ? Approval::On : Approval::Off;
}

class RegistryStore final : public AutostartStore {
public:
    Result<void> enable(const std::string& app_name, const std::string& executable,
                        const std::vector<std::string>& arguments) override {
        const std::wstring name = platform::win32::to_utf16(app_name);
        {
            auto run = open_key(kRunKey, KEY_SET_VALUE);
            if (!run)
                return run.error();
            // A REG_SZ value's data includes its terminating NUL.
            const std::wstring line = platform::win32::to_utf16(command_line(executable, arguments));
            if (auto set = set_value(*run, name, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                                     (line.size() + 1) * sizeof(wchar_t));
                !set)
                return set;
        }
        // Without the approval key the system has no switch for the entry, and the run value suffices.
        auto approval = open_key(kApprovalKey, KEY_SET_VALUE);
        if (!approval)
            return {};
        return set_value(*approval, name, REG_BINARY, kApproved.data(), kApproved.size());
    }

    Result<void> disable(const std::string& app_name) override {
        auto run = open_key(kRunKey, KEY_SET_VALUE);
        if (!run)
            return run.error();
        LSTATUS status = ::RegDeleteValueW(run->get(), platform::win32::to_utf16(app_name).c_str());
        if (status != ERROR_SUCCESS)
            return platform::os_error(static_cast<std::uint32_t>(status));
        return {};
    }

    Result<bool> is_enabled(const std::string& app_name) override {
        const std::wstring name = platform::win32::to_utf16(app_name);
        bool run_entry = false;
        {
            auto run = open_key(kRunKey, KEY_READ);
            if (!run)
                return run.error();
            DWORD type = REG_NONE;
            run_entry = ::RegQueryValueExW(run->get(), name.c_str(), nullptr, &type, nullptr, nullptr) ==
                            ERROR_SUCCESS &&
                        (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ);
        }
        return run_entry && read_approval(name) != Approval::Off;
    }
};

} // namespace

std::shared_ptr<AutostartStore> platform_store(const std::string&, const Result<std::filesystem::path>&) {
    return std::make_shared<RegistryStore>();
}

} // namespace kovel::services::autostart
