#pragma once

#include "bridge/document_origins.hpp"

#include <vector>
#include <webkit2/webkit2.h>

namespace kovel::shell::gtk {

// Requests for devices and places (camera, microphone, screen, location, clipboard and the like) from the
// service's own https pages are put to the user in a small dialog; from any other page they are refused
// without asking. Notification requests are left as they were.
void ask_user_for_permissions(WebKitWebView* web_view, std::vector<bridge::DocumentOrigin> service_origins);

} // namespace kovel::shell::gtk
