/*
 * Runs the application. AppCore joins the platform backend, the page bridge, the services and the
 * open windows; AppBuilder sets it up, App runs it and AppHandle gives services access to it.
 * build() connects the backend's callbacks and initialises the services, then run() creates the
 * windows inside the event loop, calls the setup step and sends Ready, and sends Exit after the
 * loop. A window event goes to the services and then to the page. One mutex guards the shared
 * lists and is released before services are given events, so they may call back in.
 */
#include "shell/app.hpp"

#include "bridge/bridge.hpp"
#include "bridge/document_origins.hpp"
#include "bridge/invoke_key.hpp"
#include "bridge/names.hpp"
#include "bridge/window_events.hpp"
#include "common/fatal.hpp"
#include "shell/worker_pool.hpp"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

namespace kovel::shell {
namespace {
constexpr unsigned kCommandThreads = 4;
} // namespace

struct AppCore final : bridge::BridgeHost {
    // Members are initialised in declaration order, so backend must stay declared before bridge,
    // whose arguments call backend->page_platform(). The events callback captures this, so the
    // core has to stay at one address.
    AppCore(config::AppContext app_context, std::unique_ptr<Backend> platform, std::string invoke_key)
        : app_context_(std::move(app_context)), backend(std::move(platform)),
          bridge(std::move(invoke_key), backend->page_platform(), *this),
          events([this](const std::string& label, std::string script) {
              evaluate_script(label, std::move(script));
          }),
          workers(kCommandThreads) {}

    const config::AppContext app_context_;
    const std::unique_ptr<Backend> backend;
    bridge::Bridge bridge;
    bridge::ChannelData channels;
    bridge::Events events;
    WorkerPool workers;
    // Set by build() and called from run() once the configured windows exist; may be empty.
    SetupStep setup;
    // Where the bridge scripts run: in the documents of origins the table grants a command.
    std::vector<bridge::DocumentOrigin> bridge_origins;
    // Derived by build() from the same origins as bridge_origins. Each window gets both, so they
    // have to change together.
    std::string bridge_document_condition;
    // Atomic because exit() may read it on another thread while run() sets it.
    std::atomic<bool> loop_ended{false};

    // A service's commands, holding the service for as long as one of them is held.
    struct ServiceCommands {
        std::shared_ptr<Service> service;
        std::vector<bridge::Command> commands;
    };

    mutable std::mutex mutex; // guards the members below
    std::vector<std::shared_ptr<Service>> services;
    // By service name. The sets are const, so a copied pointer can be read after the lock is
    // released.
    std::map<std::string, std::shared_ptr<const ServiceCommands>, std::less<>> commands;
    std::map<std::type_index, std::shared_ptr<void>> managed;
    // In creation order. A window leaves the list when its Destroyed event is dispatched, or in
    // release().
    std::vector<std::shared_ptr<Window>> windows;
    std::map<std::string, std::shared_ptr<bridge::ResourceTable>> resource_tables;

    // BridgeHost
    const config::AppContext& context() const override { return app_context_; }
    Result<std::shared_ptr<const bridge::Command>> find_command(std::string_view service,
                                                                std::string_view command) const override {
        // Copied out under the lock and searched after it: the pointer keeps the set alive even if
        // release() empties the map meanwhile.
        std::shared_ptr<const ServiceCommands> found;
        {
            std::lock_guard lock(mutex);
            auto entry = commands.find(service);
            if (entry == commands.end())
                return make_error("plugin " + std::string(service) + " not found");
            found = entry->second;
        }
        // The returned pointer refers to one command but shares ownership of the whole set, and so
        // of the service. A command still running on a worker therefore keeps its service alive.
        for (const auto& candidate : found->commands)
            if (candidate.name == command)
                return std::shared_ptr<const bridge::Command>(found, &candidate);
        return make_error("Command " + std::string(command) + " not found");
    }
    void run_on_workers(std::function<void()> task) override { workers.submit(std::move(task)); }
    void evaluate_script(const std::string& webview_label, std::string script) override {
        // The window is looked up when the posted task runs, not now, so a script for a window
        // closed in the meantime is dropped without an error.
        backend->post([this, webview_label, script = std::move(script)] {
            if (auto window = find_window(webview_label))
                window->evaluate_script(script);
        });
    }
    // True only for the moment of the call: the window may be gone before the caller acts on it.
    bool has_webview(const std::string& webview_label) const override {
        return find_window(webview_label) != nullptr;
    }
    bridge::ChannelData& channel_data() override { return channels; }

    // Returns shared ownership, so the window stays usable after the lock is released, even if it
    // leaves the list.
    std::shared_ptr<Window> find_window(std::string_view label) const {
        std::lock_guard lock(mutex);
        for (const auto& window : windows)
            if (window->label() == label)
                return window;
        return nullptr;
    }

    // Callers loop over this copy without the lock. A service may then call back into the core,
    // which would otherwise lock the same non-recursive mutex twice, and one registered during a
    // loop is first called at the next dispatch.
    std::vector<std::shared_ptr<Service>> services_snapshot() const {
        std::lock_guard lock(mutex);
        return services;
    }

    // Runs init() before commands(), so the commands can rely on what init() prepared. Both run
    // without the lock, because the service already has an AppHandle and may use it.
    Result<void> add_service(std::shared_ptr<AppCore> self, std::unique_ptr<Service> service) {
        std::shared_ptr<Service> shared(std::move(service));
        if (auto initialised =
                shared->init(AppHandle(std::move(self)), app_context_.service_settings(shared->name()));
            !initialised)
            return initialised;
        auto registered =
            std::make_shared<const ServiceCommands>(ServiceCommands{shared, shared->commands()});
        // Declared after the two shared pointers, so it is released before a refused service is
        // let go.
        std::lock_guard lock(mutex);
        // Checked after init(), so a service refused for its name has already been initialised.
        if (commands.contains(shared->name()))
            return make_error("the service " + std::string(shared->name()) + " is registered twice");
        commands.emplace(std::string(shared->name()), std::move(registered));
        // Moved last, since the lines above still need the name.
        services.push_back(std::move(shared));
        return {};
    }

    std::shared_ptr<bridge::ResourceTable> resources(const std::string& webview_label) {
        std::lock_guard lock(mutex);
        // A new label gets an empty slot, filled at once; later calls share that table until the
        // window's Destroyed event drops it. A label without a window is accepted too.
        auto& table = resource_tables[webview_label];
        if (!table)
            table = std::make_shared<bridge::ResourceTable>();
        return table;
    }

    // The order matters: the page's hold on closing is settled before the services hear the event,
    // and listeners are forgotten only after the page event went out, so Destroyed still reaches
    // them.
    void dispatch_window_event(Window& window, WindowEvent& event) {
        // A page listening for close-requested decides about closing itself, so the close is held
        // back here. Services receive the event all the same.
        if (auto* close = std::get_if<window_event::CloseRequested>(&event);
            close && events.keeps_window_open(window.label(), bridge::window_events::name("close-requested")))
            close->prevent_close();
        for (const auto& service : services_snapshot())
            service->on_window_event(window, event);
        if (auto page_event = AppCore::page_event(event))
            bridge::window_events::emit(events, window.label(), *page_event);
        // The page's listeners live in its document: kept for the next one, a close-requested listener
        // of a page that is gone would keep the window from closing for good.
        if (std::holds_alternative<window_event::NewDocument>(event))
            events.forget(window.label());
        if (std::holds_alternative<window_event::Destroyed>(event)) {
            events.forget(window.label());
            // Both pointers are declared before the lock and so destroyed after it. Destructors of
            // resources or of the window may call back into the core, which would lock the mutex
            // again.
            std::shared_ptr<bridge::ResourceTable> released_resources;
            std::shared_ptr<Window> released_window;
            std::lock_guard lock(mutex);
            if (auto table = resource_tables.find(window.label()); table != resource_tables.end()) {
                released_resources = std::move(table->second);
                resource_tables.erase(table);
            }
            // Moving the pointer out leaves a null, which the erase below removes. If the list was
            // the last owner, released_window keeps the reference valid to the end of this block.
            for (auto& w : windows)
                if (w.get() == &window)
                    released_window = std::move(w);
            std::erase(windows, nullptr);
        }
    }

    // What the page hears of a window event; a new document has no page event.
    static std::optional<bridge::window_events::PageEvent> page_event(const WindowEvent& event) {
        namespace page = bridge::window_events;
        // The branch is picked at compile time from the event's type. A type added to WindowEvent
        // falls through to the last branch, without any warning, until it gets one of its own.
        return std::visit(
            [](const auto& e) -> std::optional<page::PageEvent> {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, window_event::Resized>)
                    return page::resized(e.size.width, e.size.height);
                else if constexpr (std::is_same_v<T, window_event::Moved>)
                    return page::moved(e.position.x, e.position.y);
                else if constexpr (std::is_same_v<T, window_event::CloseRequested>)
                    return page::close_requested();
                else if constexpr (std::is_same_v<T, window_event::Destroyed>)
                    return page::destroyed();
                else if constexpr (std::is_same_v<T, window_event::Focused>)
                    return page::focus_changed(e.focused);
                else if constexpr (std::is_same_v<T, window_event::ScaleFactorChanged>)
                    return page::scale_changed(e.scale_factor, e.size.width, e.size.height);
                else if constexpr (std::is_same_v<T, window_event::ThemeChanged>)
                    return page::theme_changed(e.theme == Theme::Dark);
                else if constexpr (std::is_same_v<T, window_event::FileDrag>)
                    return file_drag_event(e);
                else
                    return std::nullopt;
            },
            event);
    }

    static bridge::window_events::PageEvent file_drag_event(const window_event::FileDrag& drag) {
        namespace page = bridge::window_events;
        using Phase = window_event::FileDrag::Phase;
        // Enter and Drop pass on the paths, Over only the position. Leave breaks out to the return
        // after the switch.
        switch (drag.phase) {
        case Phase::Enter:
            return page::drag_entered(drag.paths, drag.position.x, drag.position.y);
        case Phase::Over:
            return page::drag_moved(drag.position.x, drag.position.y);
        case Phase::Drop:
            return page::dropped(drag.paths, drag.position.x, drag.position.y);
        case Phase::Leave:
            break;
        }
        return page::drag_left();
    }

    // Runs inside the event loop. The first window that cannot be created ends the work with its
    // error; those made before it stay listed.
    Result<void> create_configured_windows() {
        // Collected once, in the order the services were registered, and given to every window
        // created here.
        std::vector<std::string> service_scripts;
        for (const auto& service : services_snapshot())
            for (auto& script : service->page_scripts())
                service_scripts.push_back(std::move(script));
        for (const auto& config : app_context_.windows()) {
            if (!config.create)
                continue;
            PageScripts scripts{bridge_origins, bridge_document_condition,
                                bridge.init_scripts(config.label, config.label, service_scripts)};
            auto window = backend->create_window(config, window_start_url(config, backend->page_platform()),
                                                 scripts, [this](Window& created) {
                                                     // The window is listed only after create_window()
                                                     // returns. If the backend calls this before then, a
                                                     // lookup by label does not find it yet, so services
                                                     // have to use the reference.
                                                     for (const auto& service : services_snapshot())
                                                         service->on_window_ready(created);
                                                 });
            if (!window)
                return window.error();
            {
                // Listed before the two events go out, so a listener that looks the window up
                // finds it. The lock ends here because such a lookup takes it again.
                std::lock_guard lock(mutex);
                windows.push_back(std::move(*window));
            }
            (void)events.emit(bridge::window_events::name("window-created"), {{"label", config.label}});
            (void)events.emit(bridge::window_events::name("webview-created"), {{"label", config.label}});
        }
        return {};
    }

    // Destroys what services and windows hold outside the lock: their destructors may call back in.
    void release() {
        // These are destroyed after the lock, which is declared last, and in reverse order:
        // resource tables, windows, managed state, commands, services. Objects that are also held
        // elsewhere live on.
        std::vector<std::shared_ptr<Service>> released_services;
        std::map<std::string, std::shared_ptr<const ServiceCommands>, std::less<>> released_commands;
        std::map<std::type_index, std::shared_ptr<void>> released_state;
        std::vector<std::shared_ptr<Window>> released_windows;
        std::map<std::string, std::shared_ptr<bridge::ResourceTable>> released_tables;
        std::lock_guard lock(mutex);
        // Swapping leaves the members empty but usable: a late call through an AppHandle finds
        // nothing instead of an object being destroyed.
        released_services.swap(services);
        released_commands.swap(commands);
        released_state.swap(managed);
        released_windows.swap(windows);
        released_tables.swap(resource_tables);
    }

    void dispatch_run_event(RunEvent event) const {
        // Services hear the event in the order they were registered.
        for (const auto& service : services_snapshot())
            service->on_run_event(event);
    }
};

const config::AppContext& AppHandle::context() const {
    return core_->context();
}

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> state) const {
    std::lock_guard lock(core_->mutex);
    // False when the type already has a value; emplace() keeps the first one.
    return core_->managed.emplace(type, std::move(state)).second;
}

std::shared_ptr<void> AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->managed.find(type);
    // The caller shares ownership, so the state outlives release() for as long as it is held.
    return found == core_->managed.end() ? nullptr : found->second;
}

std::shared_ptr<Window> AppHandle::window(std::string_view label) const {
    return core_->find_window(label);
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
    std::lock_guard lock(core_->mutex);
    // A copy: the caller can loop without the lock, and a window closed meanwhile remains a valid
    // object.
    return core_->windows;
}

Result<void> AppHandle::register_service(std::unique_ptr<Service> service) const {
    // The core is passed as a shared pointer too, because the service's own AppHandle is made from
    // it.
    return core_->add_service(core_, std::move(service));
}

void AppHandle::run_on_ui_thread(std::function<void()> task) const {
    core_->backend->post(std::move(task));
}

bool AppHandle::exit(int code) const {
    // run() sets this before it sends Exit, so a service that calls exit() while handling Exit
    // gets false and the backend is not called.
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
    // The script callback holds the core weakly and drops scripts once it is gone. The data
    // pointer below refers to the channel data but shares ownership of the core that contains it.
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
    // The key is read right after this, so the code relies on fatal() not returning.
    if (!key)
        fatal("unable to generate random bytes from the operating system: " + key.error().message);
    invoke_key_ = std::move(*key);
}

AppBuilder& AppBuilder::service(std::unique_ptr<Service> service) {
    // Only stored here; build() initialises the services in this order.
    services_.push_back(std::move(service));
    return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
    // A second call replaces the earlier step.
    setup_ = std::move(step);
    return *this;
}

// Can be called only on an rvalue, because the key, the setup step and the services are moved out
// of the builder. The origins are worked out first, while the context and the backend are still
// here to ask.
Result<App> AppBuilder::build(config::AppContext context, std::unique_ptr<Backend> backend) && {
    const std::string asset_origin = backend->page_platform().scheme_origin(bridge::names::kAssetScheme);
    auto bridge_origins = bridge::granted_document_origins(context.access_control(), asset_origin);
    if (!bridge_origins)
        return bridge_origins.error();
    auto core = std::make_shared<AppCore>(std::move(context), std::move(backend), std::move(invoke_key_));
    core->setup = std::move(setup_);
    // Has to come before the next line, which moves the origins away.
    core->bridge_document_condition = bridge::document_condition(*bridge_origins);
    core->bridge_origins = std::move(*bridge_origins);

    // The core owns the backend, which keeps the callbacks below; shared pointers in them would
    // form a cycle that is never freed. Each callback locks the pointer for the length of its call
    // and does nothing once the core is gone.
    std::weak_ptr<AppCore> weak = core;
    core->backend->register_scheme(
        std::string(bridge::names::kAssetScheme),
        [weak, asset_origin](const HttpRequest& request, const std::string&, const HttpResponder& respond) {
            if (auto app = weak.lock())
                respond(config::serve_asset(app->context().assets(), request.uri, asset_origin));
        });
    core->backend->register_scheme(
        std::string(bridge::names::kIpcScheme),
        [weak](const HttpRequest& request, const std::string& webview_label, HttpResponder respond) {
            if (auto app = weak.lock())
                app->bridge.handle_scheme_request(request, webview_label, std::move(respond));
        });
    core->backend->set_message_handler([weak](const std::string& webview_label,
                                              const std::string& document_url, const std::string& message) {
        if (auto app = weak.lock())
            app->bridge.handle_posted_message(webview_label, document_url, message);
    });
    core->backend->set_window_event_sink([weak](Window& window, WindowEvent& event) {
        if (auto app = weak.lock())
            app->dispatch_window_event(window, event);
    });

    // Services hold the application; without one to release them, a failed build would keep it for good.
    App app(std::move(core));
    // The first failure ends the build, and the services after it are not initialised.
    for (auto& service : services_)
        if (auto initialised = app.core_->add_service(app.core_, std::move(service)); !initialised)
            return initialised.error();
    return app;
}

App::~App() {
    // Null in an App that was moved from, as when build() hands it over in its Result.
    if (core_)
        core_->release();
}

int App::run() {
    // Keeps the core alive until run() returns, whatever happens to the App meanwhile.
    auto core = core_;
    // The backend may keep this task when the loop ends before it runs: it must not keep the application.
    int code = core->backend->run([weak = std::weak_ptr<AppCore>(core)] {
        auto running = weak.lock();
        if (!running)
            return;
        // Windows come first, so the setup step can find them by label; it is skipped when empty
        // or when a window failed. Ready goes out only after both succeeded.
        auto ready = running->create_configured_windows();
        if (ready && running->setup)
            ready = running->setup(AppHandle(running));
        if (!ready)
            fatal("Failed to setup app: " + ready.error().message);
        running->dispatch_run_event(RunEvent::Ready);
    });
    core->loop_ended = true;
    // Sent after the loop, on the thread that called run(), and also when the loop ended before
    // the task above ran. A service can therefore get Exit without Ready.
    core->dispatch_run_event(RunEvent::Exit);
    return code;
}

} // namespace kovel::shell
