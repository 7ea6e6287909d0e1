/*
 * Speaks the WebSocket protocol by hand over a loopback TCP socket and carries JSON commands,
 * answers and events on it. A reader thread does nothing but assemble messages and hand them on
 * through post, so the maps of waiting answers and listeners need no lock, while the sending of
 * frames is shared by two threads and has one. A command goes out under a fresh id, and dispatch
 * finds its answer by that id; a message without an id is an event, found by session and method.
 * When the reader stops, ended fails what still waits.
 */
#include "engine/devtools.hpp"

#include "runtime.hpp"

#include <cstdio>
#include <cstring>
#include <random>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace kovel::standin::engine {
namespace {

constexpr int kText = 0x1, kContinuation = 0x0, kClose = 0x8, kPing = 0x9, kPong = 0xA;

// Repeats ::send until everything is out, since one call may take only part. A call is offered at
// most 1 MiB, which keeps the length within an int: 3,000,000 bytes need at least three calls, the
// last for 902,848.
bool send_all(SOCKET socket, const char* data, size_t size) {
    while (size > 0) {
        const int sent = ::send(socket, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Fills the whole buffer or fails. A recv of 0 means that the peer closed, so it counts as
// failure, and a size of 0 returns true without asking the socket, which an empty payload relies
// on.
bool receive_all(SOCKET socket, char* data, size_t size) {
    while (size > 0) {
        const int got = ::recv(socket, data, static_cast<int>(std::min<size_t>(size, 1 << 20)), 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The handshake's key: 16 random bytes in base64. Its answer is not checked: the peer is the engine this
// library started, on the loopback.
std::string handshake_key() {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::random_device random;
    std::string key;
    // 21 characters carry 126 bits, and the "A" after them adds six zero bits, of which two
    // complete the 16 bytes (128 bits); "==" pads the key to 24 characters.
    for (int i = 0; i < 21; ++i)
        key += kAlphabet[random() % 64];
    return key + "A==";
}

} // namespace

std::shared_ptr<DevTools> DevTools::connect(int port, const std::string& path, std::string& error) {
    WSADATA data{};
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error = "Winsock did not start";
        return nullptr;
    }
    SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (socket == INVALID_SOCKET ||
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "the DevTools endpoint on port " + std::to_string(port) + " refused the connection";
        if (socket != INVALID_SOCKET)
            ::closesocket(socket);
        return nullptr;
    }
    // Commands are small and often wait for an answer, so they should not be held back to be
    // merged with later ones.
    BOOL no_delay = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + handshake_key() +
        "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string answer;
    char c = 0;
    bool sent = send_all(socket, request.data(), request.size());
    // Read one byte at a time so that reading stops exactly after the blank line: bytes beyond it
    // would belong to the first frame, which read_frames must find on the socket. An answer
    // without a blank line is given up at 8192 bytes.
    while (sent && answer.size() < 8192 && answer.find("\r\n\r\n") == std::string::npos &&
           ::recv(socket, &c, 1, 0) == 1)
        answer += c;
    if (!sent || answer.rfind("HTTP/1.1 101", 0) != 0) {
        error = "the DevTools endpoint did not open a WebSocket: " + answer.substr(0, answer.find('\r'));
        ::closesocket(socket);
        return nullptr;
    }
    std::shared_ptr<DevTools> connection(new DevTools(static_cast<std::uintptr_t>(socket)));
    // Started only after the shared_ptr exists, because read_frames calls weak_from_this. The raw
    // pointer stays valid since the destructor joins the thread.
    connection->reader_ = std::thread([raw = connection.get()] { raw->read_frames(); });
    return connection;
}

DevTools::DevTools(std::uintptr_t socket) : socket_(socket) {}

// Shutting the socket down first makes a blocked recv in the reader return, without which the join
// would wait for the engine's next message.
DevTools::~DevTools() {
    ::shutdown(static_cast<SOCKET>(socket_), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(socket_));
    if (reader_.joinable())
        reader_.join();
}

bool DevTools::send_frame(int opcode, const std::string& payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const size_t size = payload.size();
    // The length takes one byte below 126, else a marker and two or eight bytes, high byte first.
    // The top bit says that a mask follows: a payload of 300 bytes gives 0xFE, 0x01, 0x2C.
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF);
    }
    // A client masks what it sends; a zero mask leaves the payload as it is.
    frame.append(4, '\0');
    frame += payload;
    std::lock_guard lock(sending_);
    return send_all(static_cast<SOCKET>(socket_), frame.data(), frame.size());
}

void DevTools::read_frames() {
    const auto socket = static_cast<SOCKET>(socket_);
    std::string message;
    for (;;) {
        unsigned char head[2];
        if (!receive_all(socket, reinterpret_cast<char*>(head), 2))
            break;
        const int opcode = head[0] & 0x0F;
        const bool final = head[0] & 0x80;
        std::uint64_t size = head[1] & 0x7F;
        // 126 and 127 are markers for a length in the next two or eight bytes: 0x01, 0x2C gives 1
        // << 8 | 44 = 300.
        if (size >= 126) {
            unsigned char extended[8];
            const int bytes = size == 126 ? 2 : 8;
            if (!receive_all(socket, reinterpret_cast<char*>(extended), bytes))
                break;
            size = 0;
            for (int i = 0; i < bytes; ++i)
                size = size << 8 | extended[i];
        }
        std::string payload(static_cast<size_t>(size), '\0');
        if (!receive_all(socket, payload.data(), payload.size()))
            break;
        if (opcode == kClose)
            break;
        if (opcode == kPing) {
            send_frame(kPong, payload);
            continue;
        }
        if (opcode != kText && opcode != kContinuation)
            continue;
        // A message may come in several frames; the pieces gather here until the final one. A ping
        // between them is answered above and leaves the gathered text alone.
        message += payload;
        if (!final)
            continue;
        auto parsed = Json::parse(message, nullptr, false);
        message.clear();
        if (parsed.is_discarded())
            continue;
        post([alive = weak_from_this(), parsed = std::move(parsed)] {
            auto self = alive.lock();
            if (!self)
                return;
            // A message of an unexpected shape is the engine's fault, not the host's: it must not end the
            // program, only show in the transcript.
            try {
                self->dispatch(parsed);
            } catch (const Json::exception& error) {
                record(TranscriptLine("engine-message-unread").with("reason", error.what()));
            }
        });
    }
    // Reached by a close frame as well as by a failed read, and posted after the messages already
    // read.
    post([alive = weak_from_this()] {
        if (auto self = alive.lock())
            self->ended();
    });
}

void DevTools::send(const std::string& method, Json params, const std::string& session, Answer answer) {
    const long long id = next_id_++;
    Json message{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty())
        message["sessionId"] = session;
    // Registering the answer after sending loses nothing: answers are dispatched on the UI thread,
    // which is busy here until the entry is in place.
    if (open_ && send_frame(kText, message.dump())) {
        if (answer)
            waiting_.emplace(id, std::move(answer));
    } else if (answer) {
        post([answer = std::move(answer)] { answer(nullptr, "the engine is gone"); });
    }
}

void DevTools::listen(const std::string& session, const std::string& method, Listener listener) {
    listeners_.emplace(std::make_pair(session, method), std::move(listener));
}

void DevTools::forget(const std::string& session) {
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first.first == session; });
}

void DevTools::dispatch(const Json& message) {
    if (message.contains("id")) {
        auto waiting = waiting_.find(message["id"].get<long long>());
        if (waiting == waiting_.end())
            return;
        // Taken out of the map before it is called, because an answer may itself send commands and
        // so change the map.
        Answer answer = std::move(waiting->second);
        waiting_.erase(waiting);
        if (message.contains("error"))
            answer(nullptr, message["error"].value("message", std::string("error")));
        else
            answer(message.value("result", Json::object()), {});
        return;
    }
    const auto key =
        std::make_pair(message.value("sessionId", std::string()), message.value("method", std::string()));
    // A listener may add or drop listeners; those heard are the ones there when the event came.
    std::vector<Listener> hearing;
    for (auto [at, end] = listeners_.equal_range(key); at != end; ++at)
        hearing.push_back(at->second);
    const Json& params = message.contains("params") ? message["params"] : Json::object();
    for (const auto& listener : hearing)
        listener(params);
}

void DevTools::ended() {
    if (!open_)
        return;
    open_ = false;
    // Moved away first, and open_ is already false, so a command sent from one of these answers is
    // not added to the map being walked but fails through post.
    auto waiting = std::move(waiting_);
    for (auto& [id, answer] : waiting)
        answer(nullptr, "the engine is gone");
    if (on_end_)
        std::exchange(on_end_, nullptr)();
}

} // namespace kovel::standin::engine
