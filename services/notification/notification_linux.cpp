// Desktop notifications on Linux: org.freedesktop.Notifications on the session bus.
#include "services/notification/notification_linux.hpp"

#include "platform/linux/glib_ptr.hpp"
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

bool announces_body_markup(GVariant* capabilities) {
    GlibPtr<const gchar*, g_free> names(g_variant_get_strv(capabilities, nullptr));
    for (const gchar** name = names.get(); name && *name; ++name)
        if (g_strcmp0(*name, "body-markup") == 0)
            return true;
    return false;
}

void send(GDBusConnection* bus, const Delivery& delivery, bool body_markup) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(delivery.identifier.c_str()));
    // The summary is plain text to every server; only the body may be read as markup.
    std::string body = desktop_body(delivery.notification.body, body_markup);
    auto message = adopt(g_dbus_message_new_method_call("org.freedesktop.Notifications",
                                                        "/org/freedesktop/Notifications",
                                                        "org.freedesktop.Notifications", "Notify"));
    g_dbus_message_set_body(message.get(), g_variant_new("(susssasa{sv}i)", delivery.app_name.c_str(), 0u, "",
                                                         delivery.notification.title.c_str(), body.c_str(),
                                                         &actions, &hints, -1));
    // Sent without waiting for an answer: the outcome is not reported to page script.
    g_dbus_message_set_flags(message.get(), G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus, message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
}

void send_with_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    auto* bus = G_DBUS_CONNECTION(source);
    bool body_markup = true;
    if (GVariantPtr reply{g_dbus_connection_call_finish(bus, result, nullptr)}) {
        GVariantPtr capabilities(g_variant_get_child_value(reply.get(), 0));
        body_markup = announces_body_markup(capabilities.get());
    }
    send(bus, *delivery, body_markup);
}

// Asks the server whether it reads markup in the body, then sends. The server may be replaced while the
// program runs, so it is asked every time; a server that does not answer is taken to read markup, so
// that the page's text never becomes markup.
void deliver(GDBusConnection* bus, std::unique_ptr<Delivery> delivery) {
    g_dbus_connection_call(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                           send_with_capabilities, delivery.release());
}

} // namespace

std::string desktop_body(const std::string& body, bool server_reads_markup) {
    if (!server_reads_markup)
        return body;
    GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    return escaped.get();
}

void show(const Notification& notification, const std::string& app_name, const std::string& identifier) {
    // The first use connects to the session bus, which may take a while: the caller does not wait for
    // it. GIO keeps one shared connection, so later notifications go out at once. Without a bus the
    // notification is dropped.
    g_bus_get(
        G_BUS_TYPE_SESSION, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
            auto bus = adopt(g_bus_get_finish(result, nullptr));
            if (!bus)
                return;
            // GIO's shared connection closes with its last reference, dropping what is still queued:
            // one reference stays for the life of the process.
            [[maybe_unused]] static GDBusConnection* const kept_open =
                G_DBUS_CONNECTION(g_object_ref(bus.get()));
            deliver(bus.get(), std::move(delivery));
        },
        new Delivery{notification, app_name, identifier});
}

} // namespace kovel::services::notification
