/*
 * Reports the running process's arguments, current directory and executable path as wide strings,
 * and quotes one argument for a command line. Both path queries loop, since a buffer may turn out
 * too small.
 */
#include "common/win32/process.hpp"

#include "common/win32/strings.hpp"
#include "common/win32/windows.hpp"

#include <shellapi.h>

namespace kovel::win32 {

std::vector<std::wstring> command_line_arguments() {
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!parsed)
        return {};
    // The array and its strings share one block, so they are copied before that block is freed.
    std::vector<std::wstring> arguments(parsed, parsed + count);
    ::LocalFree(parsed);
    return arguments;
}

std::optional<std::wstring> current_directory() {
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    for (;;) {
        if (size == 0)
            return std::nullopt;
        std::wstring directory(size, L'\0');
        DWORD length = ::GetCurrentDirectoryW(size, directory.data());
        // When the text fits, the returned length leaves out the terminator and is therefore below
        // size.
        if (length < size) {
            directory.resize(length);
            return directory;
        }
        size = length; // changed in between: the size it needs now, terminator included
    }
}

Result<std::wstring> executable_file() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return os_error(::GetLastError());
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2); // cut off: try a larger buffer
    }
}

std::wstring command_line_argument(std::wstring_view argument) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(argument);
    // Inside quotes, backslashes are literal except in front of a quote, where each must be doubled.
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // The extra backslash escapes the quote itself: one backslash before a quote becomes
        // three.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

} // namespace kovel::win32
