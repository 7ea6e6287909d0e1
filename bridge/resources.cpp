#include "bridge/resources.hpp"

namespace kovel::bridge {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(mutex_);
    // Ids are never reused within a web view, so a stale id can't address a newer object.
    while (entries_.contains(next_rid_) || next_rid_ == 0)
        ++next_rid_;
    std::uint32_t rid = next_rid_++;
    entries_.emplace(rid, std::move(resource));
    return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(rid);
    return found == entries_.end() ? nullptr : found->second;
}

Result<void> ResourceTable::close(std::uint32_t rid) {
    std::shared_ptr<Resource> released; // destroyed after the lock is let go
    std::lock_guard lock(mutex_);
    auto found = entries_.find(rid);
    if (found == entries_.end())
        return invalid(rid);
    released = std::move(found->second);
    entries_.erase(found);
    return {};
}

size_t ResourceTable::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Error ResourceTable::invalid(std::uint32_t rid) {
    return make_error("The resource id " + std::to_string(rid) + " is invalid.");
}

} // namespace kovel::bridge
