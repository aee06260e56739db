// Entry point: everything it calls lives in libraries that the tests link too.
#include "launcher/launcher.hpp"
#include "platform/executable.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    caravell::platform::remember_program_start(argc > 0 ? argv[0] : nullptr);
    try {
        return caravell::launcher::run_launcher();
    } catch (const std::exception&) {
        // Only the runtime's own creation can throw here. The words are fixed: scripts that
        // start the program look for them.
        std::cerr << "Failed building the Runtime" << std::endl;
        return 1;
    }
}
