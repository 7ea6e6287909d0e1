#pragma once

// Small helpers shared by the Windows tests.

#include "platform/process.hpp"
#include "platform/win32/windows.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace kovel::win32::testing {

// A program built beside the test programs.
inline std::filesystem::path beside_this_program(const std::wstring& file_name) {
    return platform::executable_file()->parent_path() / file_name;
}

// A new folder with a space and a non-ASCII letter in its name, removed with everything in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& label) {
        wchar_t temporary[MAX_PATH + 1];
        ::GetTempPathW(MAX_PATH + 1, temporary);
        path_ = std::filesystem::path(temporary) /
                (L"kovel \u00FC " + label + L" " + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Whether `condition` came true within the patience of a slow Wine start.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The whole file once it exists, or nothing after `patience`.
inline std::optional<std::string>
wait_for_file(const std::filesystem::path& file,
              std::chrono::milliseconds patience = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Sets an environment variable of this process (which its children inherit) for one scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768];
        DWORD length = ::GetEnvironmentVariableW(name, old, 32768);
        if (length > 0)
            old_ = std::wstring(old, length);
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedEnvironment() { ::SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// A setting that scripts/win32-tests gives the tests in the environment.
inline std::string required_environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        throw std::runtime_error(std::string(name) +
                                 " is not set: run the tests through scripts/win32-tests");
    return value;
}

// Starts `command_line` and waits for it to end; its exit code, or nothing when it cannot be started or
// has not ended after `patience`.
inline std::optional<DWORD> run_to_end(std::wstring command_line,
                                       std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return std::nullopt;
    ::CloseHandle(process.hThread);
    const bool ended =
        ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(patience.count())) == WAIT_OBJECT_0;
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    return ended ? std::optional<DWORD>(code) : std::nullopt;
}

} // namespace kovel::win32::testing
