/*
 * Delivers messages to page script in two steps: a send parks the body under a fresh id, then
 * evaluates a small script that fetches it back through invoke. The body has to be stored before
 * the script goes out, since the fetch may follow at once. A body is handed out once and then
 * dropped.
 */
#include "bridge/channel.hpp"

#include "bridge/names.hpp"
#include "common/text.hpp"

namespace kovel::bridge {

std::uint32_t ChannelData::store(ChannelBody body) {
    std::uint32_t id = next_id_.fetch_add(1);
    std::lock_guard lock(mutex_);
    bodies_.insert_or_assign(id, std::move(body));
    return id;
}

// Erases the entry as it hands the body over, so a second take of the same id gives nullopt, just
// like an unknown id.
std::optional<ChannelBody> ChannelData::take(std::uint32_t data_id) {
    std::lock_guard lock(mutex_);
    auto found = bodies_.find(data_id);
    if (found == bodies_.end())
        return std::nullopt;
    ChannelBody body = std::move(found->second);
    bodies_.erase(found);
    return body;
}

// With data id 7, callback 3 and index 0, the script ends up calling window['_3']({message:
// response, id: 0}).
std::string channel_delivery_script(std::uint32_t data_id, std::uint32_t callback_id,
                                    std::optional<std::uint64_t> index) {
    std::string deliver = index ? "{message: response, id: " + std::to_string(*index) + "}" : "response";
    return "window.__KOVEL_INTERNALS__.invoke(" + json_text(names::kChannelFetchCommand) +
           ", null, {headers: {" + json_text(names::kChannelIdHeader) + ": '" + std::to_string(data_id) +
           "'}}).then((response) => window['_" + std::to_string(callback_id) + "'](" + deliver +
           ")).catch(console.error)";
}

Result<std::uint32_t> Channel::parse_id(std::string_view text) {
    if (!text.starts_with(names::kChannelPrefix))
        return make_error("invalid channel string");
    auto id = parse_decimal_u32(text.substr(names::kChannelPrefix.size()));
    if (!id)
        return make_error("invalid channel ID");
    return *id;
}

void Channel::send(const nlohmann::json& message) const {
    send_body(json_text(message));
}

void Channel::send_bytes(Bytes bytes) const {
    send_body(std::move(bytes));
}

void Channel::send_body(ChannelBody body) const {
    // Concurrent sends may reach the sink in a different order than they drew their indexes, so
    // the index travels with the message.
    std::uint64_t index = state_->next_index.fetch_add(1);
    std::uint32_t data_id = state_->data->store(std::move(body));
    state_->sink(state_->webview_label, channel_delivery_script(data_id, state_->id, index));
}

} // namespace kovel::bridge
