// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus.
#include "services/notification/notification.hpp"

#include <gio/gio.h>

namespace kovel::services::notification {
namespace {

// One connection for the life of the process; null when there is no session bus.
GDBusConnection* session_bus() {
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

} // namespace

void show(const Notification& notification, const std::string& app_name, const std::string& identifier) {
    GDBusConnection* bus = session_bus();
    if (!bus)
        return;
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(identifier.c_str()));
    GDBusMessage* message =
        g_dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "",
                                                   notification.title.c_str(), notification.body.c_str(),
                                                   &actions, &hints, -1));
    // Sent without waiting for an answer: the outcome is not reported to page script.
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
}

} // namespace kovel::services::notification
