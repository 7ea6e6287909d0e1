// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus.
#include "services/notification/notification.hpp"

#include <gio/gio.h>
#include <memory>

namespace kovel::services::notification {
namespace {

struct Delivery {
    Notification notification;
    std::string app_name;
    std::string identifier;
};

void send(GDBusConnection* bus, const Delivery& delivery) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(delivery.identifier.c_str()));
    GDBusMessage* message =
        g_dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "Notify");
    g_dbus_message_set_body(message, g_variant_new("(susssasa{sv}i)", delivery.app_name.c_str(), 0u, "",
                                                   delivery.notification.title.c_str(),
                                                   delivery.notification.body.c_str(), &actions, &hints, -1));
    // Sent without waiting for an answer: the outcome is not reported to page script.
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
}

} // namespace

void show(const Notification& notification, const std::string& app_name, const std::string& identifier) {
    // The first use connects to the session bus, which may take a while: the caller does not wait for
    // it. GIO keeps one shared connection, so later notifications go out at once. Without a bus the
    // notification is dropped.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            GDBusConnection* bus = g_bus_get_finish(result, nullptr);
            if (!bus)
                return;
            // GIO's shared connection closes with its last reference, dropping what is still queued:
            // one reference stays for the life of the process.
            static GDBusConnection* const kept_open = bus;
            send(bus, *delivery);
            if (bus != kept_open)
                g_object_unref(bus);
        },
        new Delivery{notification, app_name, identifier});
}

} // namespace kovel::services::notification
