#pragma once

// Small helpers shared by the Windows tests.

#include "platform/process.hpp"
#include "platform/win32/windows.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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

} // namespace kovel::win32::testing
