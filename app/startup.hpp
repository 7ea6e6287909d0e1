#pragma once

namespace kovel::app {

// The whole start-up sequence; returns the process's exit code.
int run_program();

} // namespace kovel::app
