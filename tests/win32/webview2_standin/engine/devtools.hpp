#pragma once

// A connection to the engine's DevTools endpoint, a WebSocket on the loopback: commands with their
// answers, and events by session and name. A thread of its own reads the socket; every answer and event
// is handled on the UI thread, where the web view's objects live.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

namespace kovel::standin::engine {

using Json = nlohmann::json;

class DevTools : public std::enable_shared_from_this<DevTools> {
public:
    // `result` is the command's result, or null with `error` set to the engine's message.
    using Answer = std::function<void(const Json& result, const std::string& error)>;
    using Listener = std::function<void(const Json& params)>;

    // Opens ws://127.0.0.1:<port><path>; null with `error` set when the endpoint does not take it.
    static std::shared_ptr<DevTools> connect(int port, const std::string& path, std::string& error);
    ~DevTools();
    DevTools(const DevTools&) = delete;
    DevTools& operator=(const DevTools&) = delete;

    // Sends `method` to `session` ("" is the browser's own); `answer` runs on the UI thread.
    void send(const std::string& method, Json params = Json::object(), const std::string& session = {},
              Answer answer = {});
    // `listener` hears every event `method` of `session` from now on, on the UI thread.
    void listen(const std::string& session, const std::string& method, Listener listener);
    // Drops every listener of `session`, which has ended.
    void forget(const std::string& session);
    // Runs once on the UI thread when the connection ends: the browser process is gone.
    void on_end(std::function<void()> ended) { on_end_ = std::move(ended); }
    bool open() const { return open_; }

private:
    explicit DevTools(std::uintptr_t socket);
    void read_frames();
    void dispatch(const Json& message);
    void ended();
    bool send_frame(int opcode, const std::string& payload);

    std::uintptr_t socket_;
    std::mutex sending_; // frames go out whole, from the UI thread and from the reader's pong
    std::thread reader_;
    bool open_ = true;
    long long next_id_ = 1;
    std::map<long long, Answer> waiting_;
    std::multimap<std::pair<std::string, std::string>, Listener> listeners_;
    std::function<void()> on_end_;
};

} // namespace kovel::standin::engine
