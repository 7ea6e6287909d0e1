#pragma once

// The minisign program, for tests that need real signatures made with freshly generated keys.

#include "common/base64.hpp"
#include "platform/linux/spawn_arguments.hpp"
#include "tests/unit/temp_folder.hpp"
#include "tests/unit/test_files.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <span>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace kovel::testing {

// Runs minisign with `arguments` (no shell involved); returns what went wrong, or "" on success.
inline std::string run_minisign(std::vector<std::string> arguments, const std::filesystem::path& log) {
    arguments.insert(arguments.begin(), "minisign");
    const std::string command = [&] {
        std::string text;
        for (const auto& argument : arguments)
            text += argument + " ";
        return text;
    }();
    const SpawnArguments argv(std::move(arguments));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No terminal input: a password prompt would fail at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int spawn_error = posix_spawnp(&pid, argv.program(), &actions, nullptr, argv.argv(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error == ENOENT)
        return "the minisign program is needed by these tests and was not found (Debian package "
               "\"minisign\")";
    if (spawn_error != 0)
        return std::string("could not start minisign: ") + std::strerror(spawn_error);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return command + "failed: " + read_file(log);
    return "";
}

// A key pair of its own in a scratch folder; signs data as a release packager would.
class MinisignSigner {
public:
    MinisignSigner() {
        problem_ = run_minisign(
            {"-G", "-W", "-p", (dir() / "key.pub").string(), "-s", (dir() / "key").string()}, dir() / "log");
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
                                 (dir() / "data.sig").string()},
                                dir() / "log");
        return problem_.empty() ? encode_text(read_file(dir() / "data.sig")) : "";
    }

private:
    const std::filesystem::path& dir() const { return folder_.path(); }

    TempFolder folder_{"kovel-signer"};
    std::string problem_;
    std::string public_key_;
};

} // namespace kovel::testing
