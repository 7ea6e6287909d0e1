#pragma once

// The real application with the updater service, run by a backend whose event loop turns on a thread of
// its own (the UI thread, as in the program), and called the way page script calls it: requests to the
// bridge scheme from the page at http://localhost:5173, answered from whichever thread answers.

#include "bridge/names.hpp"
#include "config/app_context.hpp"
#include "services/info/info.hpp"
#include "services/updater/updater.hpp"
#include "services/window/window_service.hpp"
#include "shell/app.hpp"
#include "tests/unit/config/test_context.hpp"
#include "tests/unit/shell/fakes.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kovel::testing {

// A backend with a real, blocking event loop; windows are fakes.
class LoopBackend final : public shell::Backend {
public:
    void register_scheme(const std::string& scheme, shell::SchemeHandler handler) override {
        schemes[scheme] = std::move(handler);
    }
    Result<std::shared_ptr<shell::Window>>
    create_window(const config::WindowConfig& config, const std::string& start_url,
                  const shell::PageScripts& page_scripts,
                  const std::function<void(shell::Window&)>& before_show) override {
        auto window = std::make_shared<FakeWindow>(config.label);
        window->start_url = start_url;
        window->init_scripts = page_scripts.scripts;
        before_show(*window);
        windows.push_back(window);
        return std::shared_ptr<shell::Window>(window);
    }
    void set_window_event_sink(shell::WindowEventSink s) override { sink = std::move(s); }
    void set_message_handler(shell::MessageHandler) override {}
    int run(std::function<void()> on_ready) override {
        post_front(std::move(on_ready));
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return exit_code_ || !tasks_.empty(); });
                if (exit_code_)
                    return *exit_code_;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }
    void exit(int code) override {
        std::lock_guard lock(mutex_);
        exit_code_ = code;
        wake_.notify_all();
    }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        wake_.notify_all();
    }
    const bridge::PagePlatform& page_platform() const override { return testing::kLinuxPagePlatform; }

    // Touched on the UI thread only.
    std::map<std::string, shell::SchemeHandler> schemes;
    std::vector<std::shared_ptr<FakeWindow>> windows;
    shell::WindowEventSink sink;

private:
    void post_front(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_front(std::move(task));
    }
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::optional<int> exit_code_;
};

// What the application is built with: the updater's deployment values.
struct UpdaterDeployment {
    std::string endpoint = "https://releases.kovel.test/desktop/latest.json";
    std::string pubkey = "cHVia2V5";
    bool insecure_transport = true;
};

class UpdaterApp {
public:
    explicit UpdaterApp(const UpdaterDeployment& deployment = {}) {
        config::DeploymentValues values = kTestDeployment;
        values.update_endpoint = deployment.endpoint;
        values.update_pubkey = deployment.pubkey;
        values.insecure_update_transport = deployment.insecure_transport;
        auto context = config::build_app_context(values, test_splash_assets());
        EXPECT_TRUE(context);
        auto backend = std::make_unique<LoopBackend>();
        backend_ = backend.get();
        // The updater beside the services its tests call while updates wait.
        shell::AppBuilder builder;
        builder.service(services::info::make_app_service());
        builder.service(services::window::make_window_service());
        builder.service(services::updater::make_service());
        auto app = std::move(builder).build(std::move(*context), std::move(backend));
        EXPECT_TRUE(app) << (app ? "" : app.error().message);
        app_.emplace(std::move(*app));
        ui_ = std::thread([this] { exit_code_ = app_->run(); });
        on_ui([&] { invoke_key_ = invoke_key_of(backend_->windows.at(0)->init_scripts); });
    }
    ~UpdaterApp() {
        exit();
        app_.reset();
    }
    UpdaterApp(const UpdaterApp&) = delete;
    UpdaterApp& operator=(const UpdaterApp&) = delete;

    shell::AppHandle handle() const { return app_->handle(); }

    // Runs `task` on the UI thread and waits for it.
    void on_ui(const std::function<void()>& task) {
        std::promise<void> done;
        backend_->post([&] {
            task();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Calls "plugin:" + `command` with these arguments. The answer: the JSON text of the result, or
    // "error: " + the message.
    std::future<std::string> call(const std::string& command,
                                  const nlohmann::json& args = nlohmann::json::object(),
                                  HttpHeaders extra_headers = {}) {
        auto answer = std::make_shared<std::promise<std::string>>();
        auto future = answer->get_future();
        HttpRequest request;
        request.method = "POST";
        request.uri = "ipc://localhost/" + encode_command(command);
        request.headers = {{"Content-Type", "application/json"},
                           {std::string(bridge::names::kCallbackHeader), "1"},
                           {std::string(bridge::names::kErrorHeader), "2"},
                           {std::string(bridge::names::kInvokeKeyHeader), invoke_key_},
                           {"Origin", "http://localhost:5173"}};
        request.headers.insert(request.headers.end(), extra_headers.begin(), extra_headers.end());
        const std::string body = args.dump();
        request.body.assign(body.begin(), body.end());
        backend_->post([this, request, answer] {
            backend_->schemes.at(std::string(bridge::names::kIpcScheme))(
                request, "main", [answer](HttpResponse response) {
                    std::string text(response.body.begin(), response.body.end());
                    const std::string* status = response.header(bridge::names::kResponseHeader);
                    if (status && *status == "error")
                        text = "error: " + nlohmann::json::parse(text).get<std::string>();
                    answer->set_value(std::move(text));
                });
        });
        return future;
    }

    // The call's answer, or "no answer" when none came within `limit`.
    static std::string answer(std::future<std::string>& future,
                              std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (future.wait_for(limit) != std::future_status::ready)
            return "no answer";
        return future.get();
    }

    // Reports a window event of the main window, as the backend does.
    void window_event(shell::WindowEvent event) {
        on_ui([&] { backend_->sink(*backend_->windows.at(0), event); });
    }

    // The messages sent so far on channel `id`, in their order, fetched as page script fetches them.
    std::vector<nlohmann::json> channel_messages(std::uint32_t id) {
        std::vector<std::string> scripts;
        on_ui([&] { scripts = backend_->windows.at(0)->scripts; });
        static const std::regex delivery(
            R"re(Kovel-Channel-Id": '(\d+)'.*window\['_(\d+)'\]\(\{message: response, id: (\d+)\}\))re");
        std::map<std::uint64_t, std::string> data_ids; // by message index
        for (const auto& script : scripts) {
            std::smatch match;
            if (std::regex_search(script, match, delivery) && match[2] == std::to_string(id))
                data_ids[std::stoull(match[3])] = match[1];
        }
        std::vector<nlohmann::json> messages;
        for (const auto& [index, data_id] : data_ids) {
            auto fetched = call(std::string(bridge::names::kChannelFetchCommand), nullptr,
                                {{std::string(bridge::names::kChannelIdHeader), data_id}});
            std::string text = answer(fetched);
            messages.push_back(text.starts_with("error: ") ? nlohmann::json(text)
                                                           : nlohmann::json::parse(text));
        }
        return messages;
    }

    // Ends the event loop; the services see the exit event on the UI thread before this returns.
    void exit() {
        if (!ui_.joinable())
            return;
        backend_->exit(0);
        ui_.join();
    }

private:
    static std::string encode_command(const std::string& command) {
        std::string encoded;
        for (char c : command) {
            if (c == ':')
                encoded += "%3A";
            else if (c == '|')
                encoded += "%7C";
            else
                encoded += c;
        }
        return encoded;
    }
    static std::string invoke_key_of(const std::vector<std::string>& scripts) {
        static const std::regex key(R"re(const invokeKey = ("[^"]*");)re");
        for (const auto& script : scripts) {
            std::smatch match;
            if (std::regex_search(script, match, key))
                return nlohmann::json::parse(match[1].str()).get<std::string>();
        }
        ADD_FAILURE() << "no invoke key in the injected scripts";
        return "";
    }

    LoopBackend* backend_ = nullptr;
    std::optional<shell::App> app_;
    std::thread ui_;
    int exit_code_ = -1;
    std::string invoke_key_;
};

} // namespace kovel::testing
