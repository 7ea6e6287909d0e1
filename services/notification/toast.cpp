/*
 * Writes a notification as the XML document of a Windows toast, escaping the title and the body so
 * that markup in them stays text.
 */
#include "common/text.hpp"
#include "services/notification/desktop.hpp"

namespace kovel::services::notification {

std::string toast_xml(const Notification& notification, ToastLayout layout) {
    // Notifications never carry an image, so Windows 8.x gets its text-only template.
    const char* binding_template = layout == ToastLayout::Generic ? "ToastGeneric" : "ToastText04";
    // Both layouts share the three text elements; the second stays empty and the body takes the
    // third.
    return std::string("<toast duration=\"short\"><visual><binding template=\"") + binding_template +
           "\"><text id=\"1\">" + escape_markup(notification.title) +
           "</text><text id=\"2\"></text><text id=\"3\">" + escape_markup(notification.body) +
           "</text></binding></visual><audio src=\"ms-winsoundevent:Notification.Default\" /></toast>";
}

} // namespace kovel::services::notification
