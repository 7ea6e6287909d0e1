/*
 * Wraps the registry API in one-shot helpers for keys under HKEY_CURRENT_USER: those that touch
 * the registry open or create the key, do one thing and close it, so no handle is carried between
 * calls. Reading returns nothing on failure. The helpers that write, create or delete report no
 * result, so a test learns of their failure only by reading back.
 */
#pragma once

// Reading and writing registry values of the current user from tests, independently of the code under test.

#include "platform/win32/windows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kovel::win32::testing {

struct RegistryValue {
    DWORD type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Asks twice: the first query, without a buffer, gives the type and size, and the second fills the
// data. A missing key, a missing value and a value that grew between the two queries all give
// nothing.
inline std::optional<RegistryValue> read_value(const wchar_t* key_path, const std::wstring& name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    RegistryValue value;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.data.resize(size);
        status = ::RegQueryValueExW(key, name.c_str(), nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::optional(value) : std::nullopt;
}

inline bool key_exists(const wchar_t* key_path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// Creates the key when missing.
inline void write_value(const wchar_t* key_path, const std::wstring& name, DWORD type,
                        const std::vector<std::uint8_t>& data) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
    ::RegCloseKey(key);
}

inline void create_key(const wchar_t* key_path) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key_path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) ==
        ERROR_SUCCESS)
        ::RegCloseKey(key);
}

// Leaves the key itself in place, so key_exists still finds it afterwards.
inline void delete_value(const wchar_t* key_path, const std::wstring& name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, key_path, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    ::RegDeleteValueW(key, name.c_str());
    ::RegCloseKey(key);
}

// The bytes of a REG_SZ value: UTF-16LE with the terminating NUL.
inline std::vector<std::uint8_t> string_data(const std::wstring& text) {
    std::vector<std::uint8_t> data;
    for (wchar_t unit : text) {
        // Low byte first: the text A gives 41 00 and then the NUL 00 00, four bytes in all.
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.insert(data.end(), {0, 0});
    return data;
}

} // namespace kovel::win32::testing
