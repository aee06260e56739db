// Entry point: everything it calls lives in libraries that the tests link too.
#include "launcher/launcher.hpp"

#include <exception>
#include <iostream>

int main() {
    try {
        return caravell::launcher::run_launcher();
    } catch (const std::exception&) {
        // Only the runtime's own creation can throw here.
        std::cerr << "Failed building the Runtime" << std::endl;
        return 1;
    }
}
