#pragma once

#include "platform/folders.hpp"
#include "services/window_state/state_cache.hpp"
#include "shell/app.hpp"
#include "shell/service.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kovel::services::window_state {

struct WindowStateSettings {
    std::string file_name = ".window-state.json";
    // Aspects put back when a window is created.
    StateFlags restore_flags = flag::kAll;
    // Aspects followed while a window lives and saved at exit.
    StateFlags save_flags = flag::kAll;
    // Windows left entirely alone.
    std::set<std::string, std::less<>> untracked_labels;
    // Windows followed and saved, but not restored at creation.
    std::set<std::string, std::less<>> unrestored_labels;
};

// The folder that holds the application's own settings folder; see platform::config_folder().
using FolderLookup = std::function<Result<std::filesystem::path>()>;

// "window-state": puts each window back where and how it was left, follows its moves and resizes, and
// writes every window's state to <config folder>/<application identifier>/<file name> at exit.
// Commands: save_window_state(flags), restore_state(label, flags), filename(). Windows for commands and
// saving are found by label through the app handle.
class WindowStateService final : public shell::Service {
public:
    explicit WindowStateService(FolderLookup config_folder = platform::config_folder,
                                WindowStateSettings settings = {});

    std::string_view name() const override { return "window-state"; }
    // The settings come from the constructor; the configuration has no entry for this service.
    Result<void> init(shell::AppHandle app, const nlohmann::json* settings) override;
    void on_window_ready(shell::Window& window) override;
    void on_window_event(shell::Window& window, shell::WindowEvent& event) override;
    void on_run_event(shell::RunEvent event) override;
    std::vector<bridge::Command> commands() override;

private:
    Result<std::filesystem::path> state_file() const;
    bool is_tracked(const std::string& label) const;
    Result<void> save(StateFlags flags);
    Result<void> save_command(std::uint32_t flag_bits);
    Result<void> restore_command(const std::string& label, std::uint32_t flag_bits);

    FolderLookup config_folder_;
    WindowStateSettings settings_;
    std::optional<shell::AppHandle> app_;
    std::optional<StateCache> cache_; // filled from the file by init()
};

// The service as the program registers it: every aspect restored and saved, in ".window-state.json".
std::unique_ptr<shell::Service> make_service();

} // namespace kovel::services::window_state
