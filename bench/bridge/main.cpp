// The program as app/startup.cpp starts it, plus a bare scheme "bench" in the same web view: the floor
// that bench/bridge/run.py measures the page bridge against. Every route answers at once, on the UI
// thread, with the headers of a bridge answer:
//
//   POST bench://localhost/echo                  the request body back, with its content type
//   POST bench://localhost/discard               an empty answer (the floor of sending a payload)
//   GET  bench://localhost/json?bytes=N          a JSON array of about N bytes (the floor of a JSON answer)
//   GET  bench://localhost/channel?id=C&bytes=N  sends that array to page channel C through the bridge, so
//                                                that it reaches the page as a channel-fetch answer
//
// The last route is how a large JSON answer travels through the bridge today: a command sends it on a
// channel and page script fetches it over the bridge scheme.

#include "app/startup.hpp"
#include "bridge/call.hpp"
#include "bridge/names.hpp"
#include "common/url.hpp"
#include "shell/app.hpp"

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kovel::bench {
namespace {

constexpr std::string_view kScheme = "bench";

// The value of `name` in a query "a=1&b=2"; empty when absent.
std::string_view query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        query.remove_prefix(std::min(pair.size() + 1, query.size()));
        if (pair.starts_with(name) && pair.size() > name.size() && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
    }
    return {};
}

std::optional<size_t> query_number(const Url& url, std::string_view name) {
    if (!url.query())
        return std::nullopt;
    const std::string_view text = query_value(*url.query(), name);
    size_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The JSON array answered by /json and sent by /channel: small integers, as a byte array looks in JSON.
// Kept for the last size asked for, so that building it is not part of what is measured.
class JsonAnswer {
public:
    const JsonAnswer& of_size(size_t bytes) {
        if (bytes == bytes_ && !text_.empty())
            return *this;
        bytes_ = bytes;
        text_ = "[";
        for (unsigned n = 0; text_.size() + 5 < bytes; ++n)
            text_ += std::to_string(n % 256) + ",";
        text_ += "0]";
        value_ = nlohmann::json::parse(text_);
        return *this;
    }
    const std::string& text() const { return text_; }
    const nlohmann::json& value() const { return value_; }

private:
    size_t bytes_ = 0;
    std::string text_;
    nlohmann::json value_;
};

// Hands the JSON array to the page channel `channel_id` as a command would.
Result<void> send_on_channel(const shell::AppHandle& app, const std::string& webview_label, size_t channel_id,
                             const nlohmann::json& message) {
    auto id = TRY(bridge::ArgDecoder<bridge::ChannelId>::decode(std::string(bridge::names::kChannelPrefix) +
                                                                std::to_string(channel_id)));
    app.channel(webview_label, id).send(message);
    return {};
}

// The bench scheme's handler. `app` is filled in once the application is built.
struct BenchScheme {
    std::shared_ptr<std::optional<shell::AppHandle>> app =
        std::make_shared<std::optional<shell::AppHandle>>();
    std::shared_ptr<JsonAnswer> json = std::make_shared<JsonAnswer>();

    void operator()(const HttpRequest& request, const std::string& webview_label,
                    const HttpResponder& respond) const {
        auto refuse = [&](std::string message) {
            respond(bridge::scheme_response(400, "text/plain", std::move(message)));
        };
        auto url = Url::parse(request.uri);
        if (!url)
            return refuse(url.error().message);
        if (url->path() == "/echo") {
            const std::string* type = request.header("Content-Type");
            auto answer = bridge::scheme_response(200, type ? *type : "application/octet-stream", {});
            answer.body = request.body;
            return respond(std::move(answer));
        }
        if (url->path() == "/discard")
            return respond(bridge::scheme_response(200, "text/plain", {}));

        auto bytes = query_number(*url, "bytes");
        if (!bytes)
            return refuse("missing bytes=N");
        const JsonAnswer& answer = json->of_size(*bytes);
        if (url->path() == "/json")
            return respond(bridge::scheme_response(200, "application/json", answer.text()));
        if (url->path() == "/channel") {
            auto channel_id = query_number(*url, "id");
            if (!channel_id || !*app)
                return refuse("missing id=C, or the application is not running");
            if (auto sent = send_on_channel(**app, webview_label, *channel_id, answer.value()); !sent)
                return refuse(sent.error().message);
            return respond(bridge::scheme_response(200, "text/plain", {}));
        }
        refuse("unknown route " + url->path());
    }
};

} // namespace
} // namespace kovel::bench

int main() {
    using namespace kovel;
    bench::BenchScheme scheme;
    int code = app::run_program({
        .prepare_backend =
            [&](shell::Backend& backend) { backend.register_scheme(std::string(bench::kScheme), scheme); },
        .on_built = [&](shell::AppHandle app) { *scheme.app = app; },
    });
    scheme.app->reset(); // the handle would keep the application, which holds the scheme, alive
    return code;
}
