#pragma once

#include <string>
#include <vector>

namespace kovel {

// The null-terminated argument array that posix_spawn and exec take, over words it owns.
class SpawnArguments {
public:
    explicit SpawnArguments(std::vector<std::string> words) : words_(std::move(words)) {
        for (auto& word : words_)
            pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    // The pointers point into the words, which must not move.
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;

    const char* program() const { return words_.front().c_str(); }
    char* const* argv() const { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

} // namespace kovel
