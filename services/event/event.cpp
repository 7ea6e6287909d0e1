#include "services/event/event.hpp"

#include "bridge/command_table.hpp"
#include "bridge/events.hpp"
#include "shell/app.hpp"

namespace kovel::services::event {
namespace {

// listen, unlisten, emit and emit_to for page script.
class EventService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "event"; }

    // Bookkeeping and script text: quick enough for the UI thread, where the calls arrive.
    std::vector<bridge::Command> commands() override {
        static const bridge::CommandTable<EventService> commands(
            bridge::RunsOn::UiThread, {
                                          {"listen", {"event", "target", "handler"}, &EventService::listen},
                                          {"unlisten", {"event", "eventId"}, &EventService::unlisten},
                                          {"emit", {"event", "payload"}, &EventService::emit},
                                          {"emit_to", {"target", "event", "payload"}, &EventService::emit_to},
                                      });
        return commands.bind(*this);
    }

private:
    Result<std::uint32_t> listen(const bridge::Invoke& invoke, const std::string& event,
                                 bridge::EventTarget target, std::uint32_t handler) const {
        return app().events().listen(invoke.webview_label, event, std::move(target), handler);
    }

    Result<void> unlisten(const bridge::Invoke& invoke, const std::string& event, std::uint32_t id) const {
        return app().events().unlisten(invoke.webview_label, event, id);
    }

    // The payload may be absent; for emit_to it must be there, though null is allowed.
    Result<void> emit(const std::string& event, const std::optional<nlohmann::json>& payload) const {
        TRY(check_event_name(event));
        return app().events().emit(event, payload.value_or(nullptr));
    }

    Result<void> emit_to(const bridge::EventTarget& target, const std::string& event,
                         const nlohmann::json& payload) const {
        TRY(check_event_name(event));
        return app().events().emit_to(target, event, payload);
    }

    // A page may only use valid names.
    static Result<void> check_event_name(const std::string& event) {
        if (!bridge::is_valid_event_name(event))
            return make_error(std::string(bridge::kInvalidEventNameMessage));
        return {};
    }
};

} // namespace

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<EventService>();
}

} // namespace kovel::services::event
