#pragma once

#include "common/result.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kovel::bridge {

// A native object that page script holds by id.
class Resource {
public:
    virtual ~Resource() = default;
};

// The native objects of one web view. An entry lives until page script closes it or the web view is
// destroyed.
class ResourceTable {
public:
    std::uint32_t add(std::shared_ptr<Resource> resource);

    template <class T> Result<std::shared_ptr<T>> get(std::uint32_t rid) const {
        if (auto typed = std::dynamic_pointer_cast<T>(find(rid)))
            return typed;
        return invalid(rid);
    }

    Result<void> close(std::uint32_t rid);
    size_t size() const;

private:
    std::shared_ptr<Resource> find(std::uint32_t rid) const;
    static Error invalid(std::uint32_t rid);

    mutable std::mutex mutex_;
    std::uint32_t next_rid_ = 1;
    std::map<std::uint32_t, std::shared_ptr<Resource>> entries_;
};

} // namespace kovel::bridge
