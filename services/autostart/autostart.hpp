#pragma once

#include "common/result.hpp"
#include "platform/folders.hpp"
#include "shell/service.hpp"

#include <memory>
#include <string>
#include <vector>

namespace kovel::services::autostart {

// Where the system keeps the start-at-login entry.
class AutostartStore {
public:
    virtual ~AutostartStore() = default;
    // Writes the entry and switches it on, whatever it held before.
    virtual Result<void> enable(const std::string& app_name, const std::string& executable,
                                const std::vector<std::string>& arguments) = 0;
    // Removes the entry; an entry that does not exist is an error.
    virtual Result<void> disable(const std::string& app_name) = 0;
    // Present and not switched off.
    virtual Result<bool> is_enabled(const std::string& app_name) = 0;
};

// The start-at-login manager, kept in the application's managed state.
class AutostartManager {
public:
    AutostartManager(std::string app_name, std::string executable, std::vector<std::string> arguments,
                     std::shared_ptr<AutostartStore> store)
        : app_name_(std::move(app_name)), executable_(std::move(executable)),
          arguments_(std::move(arguments)), store_(std::move(store)) {}

    Result<void> enable() const { return store_->enable(app_name_, executable_, arguments_); }
    Result<void> disable() const { return store_->disable(app_name_); }
    Result<bool> is_enabled() const { return store_->is_enabled(app_name_); }

private:
    const std::string app_name_;
    const std::string executable_;
    const std::vector<std::string> arguments_;
    std::shared_ptr<AutostartStore> store_;
};

// The command line the entry starts: the executable, one space, the arguments joined by spaces.
std::string command_line(const std::string& executable, const std::vector<std::string>& arguments);

// The store of this platform for the application `identifier`. On Linux the entry lives in
// `config_folder`/autostart, and without that folder every operation fails with its error; Windows keeps
// the entry in the registry.
std::shared_ptr<AutostartStore>
platform_store(const std::string& identifier,
               const Result<std::filesystem::path>& config_folder = platform::config_folder());

// The `autostart` service: makes the manager (with `arguments` for the entry) and serves enable,
// disable and is_enabled to page script.
std::unique_ptr<shell::Service> make_service(std::vector<std::string> arguments,
                                             std::shared_ptr<AutostartStore> store = nullptr);

} // namespace kovel::services::autostart
