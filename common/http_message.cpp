/*
 * Finds and replaces headers in an ordered list that may hold the same name more than once. Both
 * header methods share find_header, whose result points into the list, so changing the list can
 * invalidate it.
 */
#include "common/http_message.hpp"

#include "common/text.hpp"

#include <algorithm>
#include <iterator>

namespace kovel {
namespace {

const std::string* find_header(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equals_ignoring_ascii_case(key, name))
            return &value;
    return nullptr;
}

} // namespace

void set_header(HttpHeaders& headers, std::string name, std::string value) {
    auto same_name = [&](const auto& header) { return equals_ignoring_ascii_case(header.first, name); };
    auto first = std::ranges::find_if(headers, same_name);
    if (first == headers.end()) {
        headers.emplace_back(std::move(name), std::move(value));
        return;
    }
    // The first match keeps its place and its own spelling of the name. `name` is not moved from
    // here, because same_name still reads it below.
    first->second = std::move(value);
    headers.erase(std::remove_if(std::next(first), headers.end(), same_name), headers.end());
}

const std::string* HttpRequest::header(std::string_view name) const {
    return find_header(headers, name);
}
const std::string* HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

} // namespace kovel
