#pragma once

#include <string>

namespace kovel::services::notification {

// The body as a desktop notification server should get it: a server that reads markup in the body gets
// the text escaped, so that it shows what the page wrote, tags and entities included.
std::string desktop_body(const std::string& body, bool server_reads_markup);

} // namespace kovel::services::notification
