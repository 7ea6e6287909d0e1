#pragma once

#include "bridge/channel.hpp"
#include "bridge/events.hpp"
#include "bridge/resources.hpp"
#include "common/result.hpp"
#include "config/app_context.hpp"
#include "shell/backend.hpp"
#include "shell/service.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>
#include <vector>

namespace kovel::shell {

struct AppCore;

// The running application as services see it. Cheap to copy; every method may be called from any thread
// unless it says otherwise.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

    const config::AppContext& context() const;

    // Managed state: one shared object per type. manage() keeps the first object given for a type.
    template <class T> bool manage(std::shared_ptr<T> state) const {
        return manage_erased(typeid(T), std::move(state));
    }
    template <class T> std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(state_erased(typeid(T)));
    }

    // Windows are owned by the UI thread: use the result there.
    std::shared_ptr<Window> window(std::string_view label) const;
    std::vector<std::shared_ptr<Window>> windows() const;

    // Registers and initialises a service on the running application. UI thread only.
    Result<void> register_service(std::unique_ptr<Service> service) const;

    void run_on_ui_thread(std::function<void()> task) const;
    // Asks the event loop to end with `code`. False when the loop has already ended: nothing happens then.
    bool exit(int code) const;
    // What must happen before the process ends without leaving the event loop.
    void cleanup_before_exit() const;

    // The native objects that page script in this web view holds.
    std::shared_ptr<bridge::ResourceTable> resources(const std::string& webview_label) const;
    // Evaluates script in a web view, from any thread; nothing happens when the web view is gone.
    void evaluate_script(const std::string& webview_label, std::string script) const;
    // Page listeners and event delivery.
    bridge::Events& events() const;
    // The channel that page script in this web view passed as a command's argument.
    bridge::Channel channel(const std::string& webview_label, bridge::ChannelId id) const;

private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> state) const;
    std::shared_ptr<void> state_erased(std::type_index type) const;

    std::shared_ptr<AppCore> core_;
};

// A service that keeps the handle of the application it was initialised in.
class AppAwareService : public Service {
public:
    Result<void> init(AppHandle app, const nlohmann::json*) override {
        app_ = std::move(app);
        return {};
    }

protected:
    const AppHandle& app() const { return *app_; }

private:
    std::optional<AppHandle> app_;
};

using SetupStep = std::function<Result<void>(AppHandle app)>;

class App {
public:
    App(App&& other) noexcept = default;
    App& operator=(App&&) = delete;
    // Services hold handles to the application; dropping them here breaks that cycle.
    ~App();

    AppHandle handle() const { return AppHandle(core_); }
    // Runs the event loop until the application exits; returns the exit code.
    int run();

private:
    friend class AppBuilder;
    explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
    std::shared_ptr<AppCore> core_;
};

class AppBuilder {
public:
    // Makes the page bridge's invoke key; failing to read the system's random source is fatal.
    AppBuilder();

    // Services are initialised in the order they are added.
    AppBuilder& service(std::unique_ptr<Service> service);
    AppBuilder& setup(SetupStep step);
    // Initialises every service with its settings from the context; the first error stops building.
    Result<App> build(config::AppContext context, std::unique_ptr<Backend> backend) &&;

private:
    std::string invoke_key_;
    std::vector<std::unique_ptr<Service>> services_;
    SetupStep setup_;
};

} // namespace kovel::shell
