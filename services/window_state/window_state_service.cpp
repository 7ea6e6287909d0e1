/*
 * Connects the shell's service callbacks and the page's commands to the state cache and its file.
 * init() has to run first: it fills the cache, which the other callbacks use without checking. A
 * tracked window is restored when ready unless its label is exempt, its moves and resizes update
 * its entry, and a close request takes a last reading. Exit and the save command write all
 * entries.
 */
#include "services/window_state/window_state_service.hpp"

#include "bridge/command_table.hpp"
#include "services/window_state/state_file.hpp"

#include <vector>

namespace kovel::services::window_state {

WindowStateService::WindowStateService(FolderLookup config_folder, WindowStateSettings settings)
    : config_folder_(std::move(config_folder)), settings_(std::move(settings)) {}

Result<void> WindowStateService::init(shell::AppHandle app, const nlohmann::json*) {
    // Set before state_file() is called, which reads the application identifier through it.
    app_ = app;
    // Without a readable file every window opens as configured; that is not worth an error.
    auto file = state_file();
    cache_.emplace(file ? read_state_file(*file) : WindowStates{});
    return {};
}

void WindowStateService::on_window_ready(shell::Window& window) {
    const std::string& label = window.label();
    if (!is_tracked(label))
        return;
    if (!settings_.unrestored_labels.contains(label))
        cache_->restore(window, settings_.restore_flags);
    // Needed for a window that was not restored: the cache ignores moves and resizes of a label
    // without an entry. After a restore the entry exists and this changes nothing.
    cache_->add_entry(label);
}

void WindowStateService::on_window_event(shell::Window& window, shell::WindowEvent& event) {
    if (!is_tracked(window.label()))
        return;
    if (const auto* moved = std::get_if<shell::window_event::Moved>(&event))
        cache_->record_move(window, settings_.save_flags, moved->position);
    else if (const auto* resized = std::get_if<shell::window_event::Resized>(&event))
        cache_->record_resize(window, settings_.save_flags, resized->size);
    else if (std::holds_alternative<shell::window_event::CloseRequested>(event))
        cache_->refresh(window, settings_.save_flags); // written at exit
}

void WindowStateService::on_run_event(shell::RunEvent event) {
    if (event == shell::RunEvent::Exit)
        (void)save(settings_.save_flags); // nobody is left to tell; the previous file stays
}

// Window operations belong to the UI thread, so the commands run there.
std::vector<bridge::Command> WindowStateService::commands() {
    // One table serves all instances; bind() ties its commands to this one.
    static const bridge::CommandTable<WindowStateService> commands(
        bridge::RunsOn::UiThread,
        {
            {"filename", [](WindowStateService& service) { return service.settings_.file_name; }},
            {"save_window_state", {"flags"}, &WindowStateService::save_command},
            {"restore_state", {"label", "flags"}, &WindowStateService::restore_command},
        });
    return commands.bind(*this);
}

Result<void> WindowStateService::save_command(std::uint32_t flag_bits) {
    // Bits 3 mean size and position (1 + 2); 64 is refused before anything is read or written.
    return save(TRY(checked_flags(flag_bits)));
}

Result<void> WindowStateService::restore_command(const std::string& label, std::uint32_t flag_bits) {
    auto flags = TRY(checked_flags(flag_bits));
    auto window = app_->window(label);
    if (!window)
        return make_error("Couldn't find window with label: " + label);
    // The shared pointer keeps the window alive during the restore.
    cache_->restore(*window, flags);
    return {};
}

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<WindowStateService>();
}

Result<std::filesystem::path> WindowStateService::state_file() const {
    return TRY(config_folder_()) / app_->context().identity().identifier / settings_.file_name;
}

bool WindowStateService::is_tracked(const std::string& label) const {
    return !settings_.untracked_labels.contains(label);
}

Result<void> WindowStateService::save(StateFlags flags) {
    auto file = TRY(state_file());
    auto open_windows = app_->windows();
    // Untracked windows are not read. The flags limit what is refreshed, not what is written:
    // entries loaded from the file for other labels go back as they are.
    std::erase_if(open_windows, [this](const auto& window) { return !is_tracked(window->label()); });
    return cache_->save(flags, open_windows,
                        [&file](const WindowStates& states) { return write_state_file(file, states); });
}

} // namespace kovel::services::window_state
