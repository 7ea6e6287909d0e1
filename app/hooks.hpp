#pragma once

#include "common/result.hpp"
#include "shell/app.hpp"

#include <string>
#include <vector>

namespace kovel::app {

// Runs once the main window exists.
Result<void> setup_step(const shell::AppHandle& app);

// Runs in the first instance each time a later launch hands over to it: brings "main" to the front, with
// the later launch's activation token where it has one. The later launch's arguments and working directory
// are not used.
void on_second_launch(const shell::AppHandle& app, const std::vector<std::string>& arguments,
                      const std::string& working_directory, const std::string& activation_token);

} // namespace kovel::app
