#include "shell/app.hpp"

#include "bridge/bridge.hpp"
#include "bridge/document_origins.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/names.hpp"
#include "common/fatal.hpp"
#include "shell/builtin/builtin.hpp"
#include "shell/worker_pool.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace kovel::shell {
namespace {
constexpr unsigned kCommandThreads = 4;
// Built-in events are named with this prefix, which page events cannot take by accident.
const std::string kEventPrefix = "kovel://";
} // namespace

struct AppCore final : bridge::BridgeHost {
    AppCore(config::AppContext app_context, std::unique_ptr<Backend> platform, std::string invoke_key)
        : app_context_(std::move(app_context)), backend(std::move(platform)),
          bridge(std::move(invoke_key), *this), events([this](const std::string& label, std::string script) {
              evaluate_script(label, std::move(script));
          }),
          workers(kCommandThreads) {}

    const config::AppContext app_context_;
    const std::unique_ptr<Backend> backend;
    bridge::Bridge bridge;
    bridge::ChannelData channels;
    bridge::Events events;
    WorkerPool workers;
    SetupStep setup;
    // Where the bridge scripts run: in the documents of origins the table grants a command.
    std::string bridge_document_condition;
    std::atomic<bool> loop_ended{false};

    mutable std::mutex mutex; // guards the members below
    std::vector<std::shared_ptr<Service>> services;
    std::map<std::type_index, std::shared_ptr<void>> managed;
    std::vector<std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<bridge::ResourceTable>> resource_tables;

    // BridgeHost
    const config::AppContext& context() const override { return app_context_; }
    std::shared_ptr<Service> find_service(std::string_view name) const override {
        std::lock_guard lock(mutex);
        for (const auto& service : services)
            if (service->name() == name)
                return service;
        return nullptr;
    }
    void run_command(std::function<void()> task) override { workers.submit(std::move(task)); }
    void evaluate_script(const std::string& webview_label, std::string script) override {
        backend->post([this, webview_label, script = std::move(script)] {
            if (auto window = find_window(webview_label))
                window->evaluate_script(script);
        });
    }
    bool has_webview(const std::string& webview_label) const override {
        return find_window(webview_label) != nullptr;
    }
    bridge::ChannelData& channel_data() override { return channels; }

    std::shared_ptr<Window> find_window(std::string_view label) const {
        std::lock_guard lock(mutex);
        for (const auto& window : windows)
            if (window->label() == label)
                return window;
        return nullptr;
    }

    std::vector<std::shared_ptr<Service>> services_snapshot() const {
        std::lock_guard lock(mutex);
        return services;
    }

    Result<void> add_service(std::shared_ptr<AppCore> self, std::unique_ptr<Service> service) {
        std::shared_ptr<Service> shared(std::move(service));
        if (auto initialised = shared->init(AppHandle(self), app_context_.service_settings(shared->name()));
            !initialised)
            return initialised;
        std::lock_guard lock(mutex);
        services.push_back(std::move(shared));
        return {};
    }

    std::shared_ptr<bridge::ResourceTable> resources(const std::string& webview_label) {
        std::lock_guard lock(mutex);
        auto& table = resource_tables[webview_label];
        if (!table)
            table = std::make_shared<bridge::ResourceTable>();
        return table;
    }

    void dispatch_window_event(Window& window, WindowEvent& event) {
        if (auto* close = std::get_if<window_event::CloseRequested>(&event);
            close && events.keeps_window_open(window.label(), kEventPrefix + "close-requested"))
            close->prevent_close();
        for (const auto& service : services_snapshot())
            service->on_window_event(window, event);
        emit_window_event(window.label(), event);
        // The page's listeners live in its document: kept for the next one, a close-requested listener
        // of a page that is gone would keep the window from closing for good.
        if (std::holds_alternative<window_event::NewDocument>(event))
            events.forget(window.label());
        if (std::holds_alternative<window_event::Destroyed>(event)) {
            events.forget(window.label());
            std::shared_ptr<bridge::ResourceTable> released_resources;
            std::shared_ptr<Window> released_window;
            std::lock_guard lock(mutex);
            if (auto table = resource_tables.find(window.label()); table != resource_tables.end()) {
                released_resources = std::move(table->second);
                resource_tables.erase(table);
            }
            for (auto& w : windows)
                if (w.get() == &window)
                    released_window = std::move(w);
            std::erase(windows, nullptr);
        }
    }

    // The built-in window events reach listeners for everyone and those that name this window.
    void emit_window_event(const std::string& label, const WindowEvent& event) {
        auto for_window = [&label](const bridge::EventTarget& target) {
            using Kind = bridge::EventTarget::Kind;
            return (target.kind == Kind::Window || target.kind == Kind::WebviewWindow) &&
                   target.label == label;
        };
        auto emit = [&](const char* suffix, const nlohmann::json& payload) {
            (void)events.emit(kEventPrefix + suffix, payload, for_window);
        };
        auto emit_drag = [&](const char* suffix, const nlohmann::json& payload) {
            (void)events.emit(kEventPrefix + suffix, payload, [&label](const bridge::EventTarget& target) {
                return target.has_label() && target.label == label;
            });
        };
        std::visit(
            [&](const auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, window_event::Resized>)
                    emit("resize", {{"width", e.size.width}, {"height", e.size.height}});
                else if constexpr (std::is_same_v<T, window_event::Moved>)
                    emit("move", {{"x", e.position.x}, {"y", e.position.y}});
                else if constexpr (std::is_same_v<T, window_event::CloseRequested>)
                    emit("close-requested", nullptr);
                else if constexpr (std::is_same_v<T, window_event::Destroyed>)
                    emit("destroyed", nullptr);
                else if constexpr (std::is_same_v<T, window_event::Focused>)
                    emit(e.focused ? "focus" : "blur", nullptr);
                else if constexpr (std::is_same_v<T, window_event::ScaleFactorChanged>)
                    emit("scale-change", {{"scaleFactor", e.scale_factor},
                                          {"size", {{"width", e.size.width}, {"height", e.size.height}}}});
                else if constexpr (std::is_same_v<T, window_event::ThemeChanged>)
                    emit("theme-changed", e.theme == Theme::Dark ? "dark" : "light");
                else if constexpr (std::is_same_v<T, window_event::FileDrag>)
                    emit_file_drag(e, emit_drag);
            },
            event);
    }

    template <class Emit> static void emit_file_drag(const window_event::FileDrag& drag, const Emit& emit) {
        using Phase = window_event::FileDrag::Phase;
        const nlohmann::json position = {{"x", drag.position.x}, {"y", drag.position.y}};
        switch (drag.phase) {
        case Phase::Enter:
            return emit("drag-enter", {{"paths", drag.paths}, {"position", position}});
        case Phase::Over:
            return emit("drag-over", {{"position", position}});
        case Phase::Drop:
            return emit("drag-drop", {{"paths", drag.paths}, {"position", position}});
        case Phase::Leave:
            return emit("drag-leave", nullptr);
        }
    }

    Result<void> create_configured_windows() {
        std::vector<std::string> service_scripts;
        for (const auto& service : services_snapshot())
            for (auto& script : service->page_scripts())
                service_scripts.push_back(std::move(script));
        for (const auto& config : app_context_.windows()) {
            if (!config.create)
                continue;
            PageScripts scripts{bridge_document_condition,
                                bridge.init_scripts(config.label, config.label, service_scripts)};
            auto window =
                backend->create_window(config, window_start_url(config), scripts, [this](Window& created) {
                    for (const auto& service : services_snapshot())
                        service->on_window_ready(created);
                });
            if (!window)
                return window.error();
            {
                std::lock_guard lock(mutex);
                windows.push_back(std::move(*window));
            }
            (void)events.emit(kEventPrefix + "window-created", {{"label", config.label}});
            (void)events.emit(kEventPrefix + "webview-created", {{"label", config.label}});
        }
        return {};
    }

    // Destroys what services and windows hold outside the lock: their destructors may call back in.
    void release() {
        std::vector<std::shared_ptr<Service>> released_services;
        std::map<std::type_index, std::shared_ptr<void>> released_state;
        std::vector<std::shared_ptr<Window>> released_windows;
        std::map<std::string, std::shared_ptr<bridge::ResourceTable>> released_tables;
        std::lock_guard lock(mutex);
        released_services.swap(services);
        released_state.swap(managed);
        released_windows.swap(windows);
        released_tables.swap(resource_tables);
    }

    void dispatch_run_event(RunEvent event) {
        for (const auto& service : services_snapshot())
            service->on_run_event(event);
    }
};

const config::AppContext& AppHandle::context() const {
    return core_->context();
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> state) const {
    std::lock_guard lock(core_->mutex);
    return core_->managed.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->managed.find(type);
    return found == core_->managed.end() ? nullptr : found->second;
}

std::shared_ptr<Window> AppHandle::window(std::string_view label) const {
    return core_->find_window(label);
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
    std::lock_guard lock(core_->mutex);
    return core_->windows;
}

Result<void> AppHandle::register_service(std::unique_ptr<Service> service) const {
    return core_->add_service(core_, std::move(service));
}

void AppHandle::run_on_ui_thread(std::function<void()> task) const {
    core_->backend->post(std::move(task));
}

bool AppHandle::exit(int code) const {
    if (core_->loop_ended)
        return false;
    core_->backend->exit(code);
    return true;
}

void AppHandle::cleanup_before_exit() const {
    // Nothing unwinds after this: buffered output, such as the start-up status line, goes out now.
    std::fflush(nullptr);
}

std::shared_ptr<bridge::ResourceTable> AppHandle::resources(const std::string& webview_label) const {
    return core_->resources(webview_label);
}

void AppHandle::evaluate_script(const std::string& webview_label, std::string script) const {
    core_->evaluate_script(webview_label, std::move(script));
}

bridge::Events& AppHandle::events() const {
    return core_->events;
}

bridge::Channel AppHandle::channel(const std::string& webview_label, bridge::ChannelId id) const {
    std::weak_ptr<AppCore> weak = core_;
    return bridge::Channel(id.value, webview_label,
                           std::shared_ptr<bridge::ChannelData>(core_, &core_->channels),
                           [weak](const std::string& label, std::string script) {
                               if (auto core = weak.lock())
                                   core->evaluate_script(label, std::move(script));
                           });
}

AppBuilder::AppBuilder() {
    auto key = bridge::make_invoke_key();
    if (!key)
        fatal("unable to generate random bytes from the operating system: " + key.error().message);
    invoke_key_ = std::move(*key);
}

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
    services_.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
    setup_ = std::move(step);
    return *this;
}

Result<App> AppBuilder::build(config::AppContext context, std::unique_ptr<Backend> backend) && {
    auto bridge_origins =
        bridge::granted_document_origins(context.access_control(), scheme_origin(kAssetScheme));
    if (!bridge_origins)
        return bridge_origins.error();
    auto core = std::make_shared<AppCore>(std::move(context), std::move(backend), std::move(invoke_key_));
    core->setup = std::move(setup_);
    core->bridge_document_condition = bridge::document_condition(*bridge_origins);

    std::weak_ptr<AppCore> weak = core;
    core->backend->register_scheme(std::string(kAssetScheme), [weak](const HttpRequest& request,
                                                                     const std::string&,
                                                                     SchemeResponder respond) {
        if (auto app = weak.lock())
            respond(config::serve_asset(app->context().assets(), request.uri, scheme_origin(kAssetScheme)));
    });
    core->backend->register_scheme(
        std::string(bridge::names::kIpcScheme),
        [weak](const HttpRequest& request, const std::string& webview_label, SchemeResponder respond) {
            if (auto app = weak.lock())
                app->bridge.handle_scheme_request(request, webview_label, std::move(respond));
        });
    core->backend->set_message_handler(
        [weak](const std::string& webview_label, const std::string& document_url, std::string message) {
            if (auto app = weak.lock())
                app->bridge.handle_posted_message(webview_label, document_url, message);
        });
    core->backend->set_window_event_sink([weak](Window& window, WindowEvent& event) {
        if (auto app = weak.lock())
            app->dispatch_window_event(window, event);
    });

    // Services hold the application; without one to release them, a failed build would keep it for good.
    App app(std::move(core));
    for (auto& service : builtin::services())
        if (auto initialised = app.core_->add_service(app.core_, std::move(service)); !initialised)
            return initialised.error();
    for (auto& service : services_)
        if (auto initialised = app.core_->add_service(app.core_, std::move(service)); !initialised)
            return initialised.error();
    return app;
}

App::~App() {
    if (core_)
        core_->release();
}

int App::run() {
    auto core = core_;
    // The backend may keep this task when the loop ends before it runs: it must not keep the application.
    int code = core->backend->run([weak = std::weak_ptr<AppCore>(core)] {
        auto running = weak.lock();
        if (!running)
            return;
        auto ready = running->create_configured_windows();
        if (ready && running->setup)
            ready = running->setup(AppHandle(running));
        if (!ready)
            fatal("Failed to setup app: " + ready.error().message);
        running->dispatch_run_event(RunEvent::Ready);
    });
    core->loop_ended = true;
    core->dispatch_run_event(RunEvent::Exit);
    return code;
}

} // namespace kovel::shell
