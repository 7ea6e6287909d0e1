#pragma once

// Runs updater_server.py for the length of a test suite.

#include "http/http_client.hpp"
#include "platform/linux/child_program.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kovel::testing {

class UpdaterTestServer {
public:
    // `routes` maps a path to its canned answer (see updater_server.py); `tls` is a certificate and key.
    explicit UpdaterTestServer(const nlohmann::json& routes, const std::vector<std::string>& tls = {}) {
        routes_file_ =
            std::filesystem::temp_directory_path() /
            ("updater-routes-" + std::to_string(::getpid()) + "-" + std::to_string(++count_) + ".json");
        set_routes(routes);
        std::vector<std::string> words = {"python3", UPDATER_SERVER_SCRIPT, routes_file_.string()};
        if (!tls.empty())
            words.insert(words.end(), {"--tls", tls.at(0), tls.at(1)});
        auto server = platform::ChildProgram::start(words, platform::ChildProgram::Output::Piped);
        if (!server)
            throw std::runtime_error(server.error().message);
        server_.emplace(std::move(*server));
        // The server prints its port once it listens.
        auto line = server_->read_line();
        if (!line || line->empty())
            throw std::runtime_error("the test server did not start");
        port_ = std::stoi(*line);
    }
    ~UpdaterTestServer() {
        server_.reset();
        std::filesystem::remove(routes_file_);
    }
    UpdaterTestServer(const UpdaterTestServer&) = delete;
    UpdaterTestServer& operator=(const UpdaterTestServer&) = delete;

    void set_routes(const nlohmann::json& routes) const { std::ofstream(routes_file_) << routes.dump(); }

    int port() const { return port_; }
    std::string url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    // The requests received since the last call: [{path, query, proxied, host, headers}].
    nlohmann::json take_requests() const {
        std::string body;
        HttpGetRequest request;
        request.url = url("/_requests");
        request.proxy = ""; // never through a proxy that a test put in the environment
        auto head = http_get(
            request, {.on_head = {}, .on_piece = [&](std::span<const std::uint8_t> piece) -> Result<void> {
                          body.append(piece.begin(), piece.end());
                          return {};
                      }});
        if (!head)
            throw std::runtime_error(head.error().message);
        return nlohmann::json::parse(body);
    }

private:
    static inline int count_ = 0;
    std::filesystem::path routes_file_;
    std::optional<platform::ChildProgram> server_;
    int port_ = 0;
};

// A server that accepts connections and never answers: a listening socket that nobody reads.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 128), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A local port on which nothing listens (it was free a moment ago).
inline int closed_port() {
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

} // namespace kovel::testing
