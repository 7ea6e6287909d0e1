/*
 * Connects page script to the app's event hub. The service keeps no listeners itself: it decodes
 * the arguments one at a time, answers with the first that fails, and otherwise passes the call to
 * `app().events()`. Both ways of emitting share `read_message`, which decides whether a payload
 * may be missing and checks the event name before anything is sent.
 */
#include "bridge/events.hpp"
#include "shell/app.hpp"
#include "shell/builtin/builtin.hpp"

namespace kovel::shell::builtin {
namespace {

// listen, unlisten, emit and emit_to for page script.
class EventService final : public AppAwareService {
public:
    std::string_view name() const override { return "event"; }

    // Each known command is answered here with its value or its error, so a failed decode still
    // returns true; false means only that the command is not one of these four.
    bool handle(const bridge::Invoke& invoke) override {
        const std::string& command = invoke.command_name;
        if (command == "listen")
            invoke.answer(listen(invoke));
        else if (command == "unlisten")
            invoke.answer(unlisten(invoke));
        else if (command == "emit")
            invoke.answer(emit(invoke));
        else if (command == "emit_to")
            invoke.answer(emit_to(invoke));
        else
            return false;
        return true;
    }

private:
    // The listener is registered under the label of the calling web view, which comes from the
    // invoke and not from an argument the page could choose.
    Result<std::uint32_t> listen(const bridge::Invoke& invoke) {
        auto event = invoke.arg<std::string>("event");
        if (!event)
            return event.error();
        auto target = invoke.arg<bridge::EventTarget>("target");
        if (!target)
            return target.error();
        auto handler = invoke.arg<std::uint32_t>("handler");
        if (!handler)
            return handler.error();
        return app().events().listen(invoke.webview_label, *event, std::move(*target), *handler);
    }

    // The hub gets the caller's label and the event name along with the number, not the number
    // alone.
    Result<void> unlisten(const bridge::Invoke& invoke) {
        auto event = invoke.arg<std::string>("event");
        if (!event)
            return event.error();
        auto id = invoke.arg<std::uint32_t>("eventId");
        if (!id)
            return id.error();
        return app().events().unlisten(invoke.webview_label, *event, *id);
    }

    Result<void> emit(const bridge::Invoke& invoke) {
        // A page that emits without a payload sends null.
        auto message = read_message(invoke, PayloadRequired::No);
        if (!message)
            return message.error();
        return app().events().emit(message->event, message->payload);
    }

    // The target is decoded before the message, so when both are wrong the page hears about the
    // target.
    Result<void> emit_to(const bridge::Invoke& invoke) {
        auto target = invoke.arg<bridge::EventTarget>("target");
        if (!target)
            return target.error();
        auto message = read_message(invoke, PayloadRequired::Yes);
        if (!message)
            return message.error();
        return app().events().emit_to(*target, message->event, message->payload);
    }

    struct Message {
        std::string event;
        nlohmann::json payload;
    };

    // Named values keep the two calls of `read_message` readable where a bare bool would not be.
    enum class PayloadRequired { No, Yes };

    // The event name and payload of emit (payload optional) and emit_to (payload required, null allowed);
    // a page may only use valid names.
    static Result<Message> read_message(const bridge::Invoke& invoke, PayloadRequired required) {
        auto event = invoke.arg<std::string>("event");
        if (!event)
            return event.error();
        auto payload = required == PayloadRequired::Yes ? invoke.arg<nlohmann::json>("payload")
                                                        : optional_payload(invoke);
        if (!payload)
            return payload.error();
        // Checked last, so a missing argument is reported before a bad name.
        if (!bridge::is_valid_event_name(*event))
            return make_error(std::string(bridge::kInvalidEventNameMessage));
        return Message{std::move(*event), std::move(*payload)};
    }

    // Decoding as an optional keeps a missing payload from being an error; `value_or` then turns
    // it into JSON null.
    static Result<nlohmann::json> optional_payload(const bridge::Invoke& invoke) {
        auto payload = invoke.arg<std::optional<nlohmann::json>>("payload");
        if (!payload)
            return payload.error();
        return payload->value_or(nullptr);
    }
};

} // namespace

std::unique_ptr<Service> event_service() {
    return std::make_unique<EventService>();
}

} // namespace kovel::shell::builtin
