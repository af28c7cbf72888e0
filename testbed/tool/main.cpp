/*
 * Picks a command by the first argument, hands it the words that follow and returns its answer as
 * the exit status; a missing or unknown command ends in usage().
 */
#include "tool/Commands.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2)
        return testbed::tool::usage();
    std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "create")
        return testbed::tool::create(args);
    if (command == "run")
        return testbed::tool::run(args, argv[0]);
    if (command == "plug" || command == "unplug" || command == "lock" || command == "unlock")
        return testbed::tool::control(args, command);
    if (command == "show")
        return testbed::tool::show(args);
    return testbed::tool::usage();
}
