/*
 * Prints the answer to the program's own options, or else runs the start-up sequence and returns
 * its exit code.
 */
#include "app/command_line.hpp"
#include "app/startup.hpp"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (auto answer = kovel::app::own_option_answer(
            arguments, kovel::config::program_identity(kovel::config::deployment_values().version))) {
        std::fputs(answer->c_str(), stdout);
        // fputs may only fill the buffer, so a write that fails can first show at the flush.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return kovel::app::run_program();
}
