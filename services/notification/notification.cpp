/*
 * Serves a page's notification calls: the options object is type-checked, reduced to a title and a
 * body, and handed to the platform's show(). decode_options does the checking and fills in
 * defaults without touching the desktop, while the service class supplies the program's identity
 * and turns a decoding error into an argument error. The service adds no state of its own.
 */
#include "services/notification/notification.hpp"

#include "bridge/command_table.hpp"
#include "common/embedded_file.hpp"
#include "shell/app.hpp"

namespace kovel::services::notification {

std::span<const EmbeddedFile> notification_scripts(); // generated from notification.js

namespace {

enum class Kind { Integer, String, Object, Boolean, StringList, List };

struct Member {
    std::string_view name;
    Kind kind;
};

// The keys whose types are checked. A row here makes a wrongly typed value fail the whole call,
// even for keys that have no effect on what is shown.
constexpr Member kMembers[] = {
    {"id", Kind::Integer},           {"channelId", Kind::String},    {"title", Kind::String},
    {"body", Kind::String},          {"schedule", Kind::Object},     {"largeBody", Kind::String},
    {"summary", Kind::String},       {"actionTypeId", Kind::String}, {"group", Kind::String},
    {"groupSummary", Kind::Boolean}, {"sound", Kind::String},        {"inboxLines", Kind::StringList},
    {"icon", Kind::String},          {"largeIcon", Kind::String},    {"iconColor", Kind::String},
    {"attachments", Kind::List},     {"extra", Kind::Object},        {"ongoing", Kind::Boolean},
    {"autoCancel", Kind::Boolean},   {"silent", Kind::Boolean},
};

Result<void> check_member(const nlohmann::json& value, Kind kind) {
    switch (kind) {
    case Kind::Integer:
        // Decoded for the check alone: the value is dropped, and TRY passes on the error.
        TRY(bridge::ArgDecoder<std::int32_t>::decode(value));
        return {};
    case Kind::String:
        return value.is_string() ? Result<void>() : bridge::invalid_type(value, "a string");
    case Kind::Object:
        return value.is_object() ? Result<void>() : bridge::invalid_type(value, "a map");
    case Kind::Boolean:
        return value.is_boolean() ? Result<void>() : bridge::invalid_type(value, "a boolean");
    case Kind::StringList:
        TRY(bridge::ArgDecoder<std::vector<std::string>>::decode(value));
        return {};
    case Kind::List:
        return value.is_array() ? Result<void>() : bridge::invalid_type(value, "a sequence");
    }
    // Each named kind has returned by now; this ends the function for a value outside the enum.
    return {};
}

class NotificationService final : public shell::AppAwareService {
public:
    std::string_view name() const override { return "notification"; }

    std::vector<std::string> page_scripts() const override {
        // Relies on the generated list holding at least one file.
        return {std::string(notification_scripts()[0].text())};
    }

    // Showing a notification talks to the desktop, which may take its time.
    std::vector<bridge::Command> commands() override {
        // The two permission commands give fixed answers without asking the desktop.
        static const bridge::CommandTable<NotificationService> commands(
            bridge::RunsOn::Workers,
            {
                {"notify", {"options"}, &NotificationService::notify},
                {"request_permission", [](NotificationService&) { return "granted"; }},
                {"is_permission_granted", [](NotificationService&) { return true; }},
            });
        return commands.bind(*this);
    }

private:
    Result<void> notify(const bridge::Invoke& invoke, const nlohmann::json& options) const {
        const auto& identity = app().context().identity();
        auto notification = decode_options(options, identity.product_name);
        if (!notification)
            return invoke.invalid_arg("options", notification.error().message);
        // show() reports no outcome, so success tells the page only that the options were valid
        // and the notification was handed over.
        show(*notification, identity.product_name, identity.identifier);
        return {};
    }
};

} // namespace

Result<Notification> decode_options(const nlohmann::json& options, const std::string& default_title) {
    // Needed because find() on a JSON value that is not an object finds nothing: a list would
    // otherwise pass as options with nothing set.
    if (!options.is_object())
        return bridge::invalid_type(options, "struct NotificationData");
    for (const auto& member : kMembers) {
        auto found = options.find(member.name);
        // An absent member and a null one both mean "not set".
        if (found != options.end() && !found->is_null())
            TRY(check_member(*found, member.kind));
    }
    Notification notification{default_title, ""};
    // The type is tested again because null passed the loop above. With the default title "App",
    // {"title": null, "body": "Hi"} gives "App" and "Hi", while an empty string as title replaces
    // the default.
    if (auto title = options.find("title"); title != options.end() && title->is_string())
        notification.title = title->get<std::string>();
    if (auto body = options.find("body"); body != options.end() && body->is_string())
        notification.body = body->get<std::string>();
    return notification;
}

std::unique_ptr<shell::Service> make_service() {
    return std::make_unique<NotificationService>();
}

} // namespace kovel::services::notification
