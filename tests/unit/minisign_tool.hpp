#pragma once

// The minisign program, for tests that need real signatures made with freshly generated keys.

#include "common/base64.hpp"
#include "platform/linux/run_to_end.hpp"
#include "tests/unit/temp_folder.hpp"
#include "tests/unit/test_files.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

namespace kovel::testing {

// Runs minisign with `arguments` (no shell involved); returns what went wrong, or "" on success. What
// minisign says about a failure goes to the test's standard error.
inline std::string run_minisign(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "minisign");
    auto end = platform::run_to_end(arguments, /*capture_output=*/true,
                                    "these tests need it (Debian package \"minisign\")");
    if (!end)
        return end.error().message;
    if (!end->succeeded()) {
        std::string command;
        for (const auto& argument : arguments)
            command += argument + " ";
        return command + "failed with " + end->description() + ": " + end->output;
    }
    return "";
}

// A key pair of its own in a scratch folder; signs data as a release packager would.
class MinisignSigner {
public:
    MinisignSigner() {
        problem_ =
            run_minisign({"-G", "-W", "-p", (dir() / "key.pub").string(), "-s", (dir() / "key").string()});
        if (problem_.empty())
            public_key_ = encode_text(read_file(dir() / "key.pub"));
    }
    MinisignSigner(const MinisignSigner&) = delete;
    MinisignSigner& operator=(const MinisignSigner&) = delete;

    // Empty when the key pair was made.
    const std::string& problem() const { return problem_; }
    // Base64 of the public-key file.
    const std::string& public_key() const { return public_key_; }

    // Base64 of the signature file for `data`; empty (and problem() set) on failure.
    std::string sign(std::span<const std::uint8_t> data) {
        std::ofstream(dir() / "data", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        problem_ = run_minisign({"-S", "-s", (dir() / "key").string(), "-m", (dir() / "data").string(), "-x",
                                 (dir() / "data.sig").string()});
        return problem_.empty() ? encode_text(read_file(dir() / "data.sig")) : "";
    }

private:
    const std::filesystem::path& dir() const { return folder_.path(); }

    TempFolder folder_{"kovel-signer"};
    std::string problem_;
    std::string public_key_;
};

} // namespace kovel::testing
