#pragma once

#include "bridge/call.hpp"
#include "bridge/channel.hpp"
#include "bridge/command_table.hpp"
#include "bridge/invoke.hpp"
#include "bridge/page_platform.hpp"
#include "common/http_message.hpp"
#include "config/app_context.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kovel::bridge {

// What the bridge needs of the running application.
class BridgeHost {
public:
    virtual ~BridgeHost() = default;
    virtual const config::AppContext& context() const = 0;
    // The command `command` of the service named `service`, which stays usable as long as the result is
    // held; the error is the page's answer when there is no such service or command.
    virtual Result<std::shared_ptr<const Command>> find_command(std::string_view service,
                                                                std::string_view command) const = 0;
    // Runs a command on the command threads, off the UI thread.
    virtual void run_on_workers(std::function<void()> task) = 0;
    // Evaluates script in a web view; callable from any thread, ignored when the web view is gone.
    virtual void evaluate_script(const std::string& webview_label, std::string script) = 0;
    virtual bool has_webview(const std::string& webview_label) const = 0;
    virtual ChannelData& channel_data() = 0;
};

// The contract between page script and native commands: decides where a call comes from, proves it
// came from a document with the bridge scripts (the invoke key), asks the access-control table,
// routes it to its service and carries the one answer back.
class Bridge {
public:
    Bridge(std::string invoke_key, PagePlatform platform, BridgeHost& host)
        : invoke_key_(std::move(invoke_key)), platform_(platform), host_(host) {}

    const std::string& invoke_key() const { return invoke_key_; }

    // A request to the bridge scheme, on the UI thread.
    void handle_scheme_request(const HttpRequest& request, const std::string& webview_label,
                               HttpResponder respond);
    // A message posted by the top-level document at `document_url`, on the UI thread.
    void handle_posted_message(const std::string& webview_label, const std::string& document_url,
                               std::string_view text);

    // The scripts injected into every top-level document of the web view, before the page's own.
    std::vector<std::string> init_scripts(const std::string& window_label, const std::string& webview_label,
                                          const std::vector<std::string>& service_scripts) const;

    // Script that calls callback `callback_id` with a JSON argument.
    static std::string callback_script(std::uint32_t callback_id, const std::string& json_argument);

private:
    enum class Transport { Scheme, Channel };
    void dispatch(CallMessage call, const std::string& webview_label, std::optional<Url> origin_url,
                  Transport transport, HttpResponder scheme_respond);
    Responder responder(const CallMessage& call, const std::string& webview_label, Transport transport,
                        HttpResponder scheme_respond);
    void fetch_channel_data(const Invoke& invoke);
    bool is_local(const Url& url) const;

    const std::string invoke_key_;
    const PagePlatform platform_;
    BridgeHost& host_;
};

} // namespace kovel::bridge
