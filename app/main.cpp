#include "app/startup.hpp"

int main() {
    return kovel::app::run_program();
}
