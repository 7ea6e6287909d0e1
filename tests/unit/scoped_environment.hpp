/*
 * Overrides environment variables from construction to destruction: the constructor records the
 * old value of a name before overwriting it, and the destructor writes the records back.
 */
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kovel::testing {

// Sets environment variables for one scope (a null value removes one) and puts them back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables) {
        for (auto [name, value] : variables) {
            const char* old = std::getenv(name);
            // emplace keeps the first record, so a name listed twice still returns to its value
            // from before the scope. nullopt records that the variable was unset, which makes the
            // destructor unset it again.
            saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            set(name.c_str(), value ? value->c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void set(const char* name, const char* value) {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace kovel::testing
