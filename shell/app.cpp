#include "shell/app.hpp"

#include "common/fatal.hpp"

#include <map>
#include <mutex>

namespace kovel::shell {

struct AppCore {
    AppCore(config::AppContext app_context, std::unique_ptr<Backend> platform)
        : context(std::move(app_context)), backend(std::move(platform)) {}

    const config::AppContext context;
    const std::unique_ptr<Backend> backend;
    SetupStep setup;

    std::mutex mutex; // guards the members below
    std::vector<std::shared_ptr<Service>> services;
    std::map<std::type_index, std::shared_ptr<void>> managed;
    std::vector<std::shared_ptr<Window>> windows;

    std::vector<std::shared_ptr<Service>> services_snapshot() {
        std::lock_guard lock(mutex);
        return services;
    }

    Result<void> add_service(std::shared_ptr<AppCore> self, std::unique_ptr<Service> service) {
        std::shared_ptr<Service> shared(std::move(service));
        if (auto initialised = shared->init(AppHandle(self), context.service_settings(shared->name()));
            !initialised)
            return initialised;
        std::lock_guard lock(mutex);
        services.push_back(std::move(shared));
        return {};
    }

    void dispatch_window_event(Window& window, WindowEvent& event) {
        for (const auto& service : services_snapshot())
            service->on_window_event(window, event);
        if (std::holds_alternative<window_event::Destroyed>(event)) {
            std::lock_guard lock(mutex);
            std::erase_if(windows, [&](const auto& w) { return w.get() == &window; });
        }
    }

    Result<void> create_configured_windows() {
        for (const auto& config : context.windows()) {
            if (!config.create)
                continue;
            auto window = backend->create_window(config, window_start_url(config), [this](Window& created) {
                for (const auto& service : services_snapshot())
                    service->on_window_ready(created);
            });
            if (!window)
                return window.error();
            std::lock_guard lock(mutex);
            windows.push_back(std::move(*window));
        }
        return {};
    }

    // Destroys what services and windows hold outside the lock: their destructors may call back in.
    void release() {
        std::vector<std::shared_ptr<Service>> released_services;
        std::map<std::type_index, std::shared_ptr<void>> released_state;
        std::vector<std::shared_ptr<Window>> released_windows;
        std::lock_guard lock(mutex);
        released_services.swap(services);
        released_state.swap(managed);
        released_windows.swap(windows);
    }

    void dispatch_run_event(RunEvent event) {
        for (const auto& service : services_snapshot())
            service->on_run_event(event);
    }
};

const config::AppContext& AppHandle::context() const {
    return core_->context;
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
    std::lock_guard lock(core_->mutex);
    for (const auto& window : core_->windows)
        if (window->label() == label)
            return window;
    return nullptr;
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

void AppHandle::exit(int code) const {
    core_->backend->exit(code);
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
    auto core = std::make_shared<AppCore>(std::move(context), std::move(backend));
    core->setup = std::move(setup_);

    std::weak_ptr<AppCore> weak = core;
    core->backend->register_scheme(
        std::string(kAssetScheme),
        [weak](const HttpRequest& request, const std::string&, SchemeResponder respond) {
            if (auto app = weak.lock())
                respond(config::serve_asset(app->context.assets(), request.uri, scheme_origin(kAssetScheme)));
        });
    core->backend->set_window_event_sink([weak](Window& window, WindowEvent& event) {
        if (auto app = weak.lock())
            app->dispatch_window_event(window, event);
    });

    for (auto& service : services_)
        if (auto initialised = core->add_service(core, std::move(service)); !initialised)
            return initialised.error();
    return App(std::move(core));
}

App::~App() {
    if (core_)
        core_->release();
}

int App::run() {
    auto core = core_;
    int code = core->backend->run([core] {
        auto ready = core->create_configured_windows();
        if (ready && core->setup)
            ready = core->setup(AppHandle(core));
        if (!ready)
            fatal("Failed to setup app: " + ready.error().message);
        core->dispatch_run_event(RunEvent::Ready);
    });
    core->dispatch_run_event(RunEvent::Exit);
    return code;
}

} // namespace kovel::shell
