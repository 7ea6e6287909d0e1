#pragma once

#include "common/result.hpp"

#include <string>

namespace kovel::bridge {

// The per-process secret that proves a call came from a document with the bridge scripts:
// 16 random bytes from the system, Z85-encoded (20 characters).
Result<std::string> make_invoke_key();

} // namespace kovel::bridge
