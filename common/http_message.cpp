#include "common/http_message.hpp"

#include "common/text.hpp"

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
    for (auto& [key, existing] : headers)
        if (equals_ignoring_ascii_case(key, name)) {
            existing = std::move(value);
            return;
        }
    headers.emplace_back(std::move(name), std::move(value));
}

const std::string* HttpRequest::header(std::string_view name) const {
    return find_header(headers, name);
}
const std::string* HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

} // namespace kovel
