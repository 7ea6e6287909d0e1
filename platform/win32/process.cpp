/*
 * Reads the command line and the current directory from Windows, and quotes single arguments in
 * the form its parser undoes.
 */
#include "platform/win32/process.hpp"

#include "platform/win32/windows.hpp"

#include <shellapi.h>

namespace kovel::platform::win32 {

std::vector<std::wstring> command_line_arguments() {
    int count = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!parsed)
        return {};
    std::vector<std::wstring> arguments(parsed, parsed + count);
    ::LocalFree(parsed);
    return arguments;
}

std::optional<std::wstring> current_directory() {
    // Without a buffer the call returns the size needed, terminator included; with a large enough
    // one it returns the length without it, hence `length < size` below.
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    for (;;) {
        if (size == 0)
            return std::nullopt;
        std::wstring directory(size, L'\0');
        DWORD length = ::GetCurrentDirectoryW(size, directory.data());
        if (length < size) {
            directory.resize(length);
            return directory;
        }
        size = length; // changed in between: the size it needs now, terminator included
    }
}

std::wstring command_line_argument(std::wstring_view argument) {
    // An empty argument must be quoted too, or it would vanish from the command line.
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
        // For `a\"b` the one backslash becomes three: two for itself, one to escape the quote.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    // The closing quote follows, so backslashes at the end are doubled: `my dir\` becomes `"my
    // dir\\"`.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L'"';
}

} // namespace kovel::platform::win32
