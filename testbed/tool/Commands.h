// The commands of pelrin-virtual-player. Each answers the process exit status.
#pragma once

#include <string>
#include <vector>

namespace testbed::tool {

int create(const std::vector<std::string>& args);
int run(const std::vector<std::string>& args, const std::string& self);
// plug, unplug, lock or unlock the player of a running `run`.
int control(const std::vector<std::string>& args, const std::string& command);
int show(const std::vector<std::string>& args);
int usage();

} // namespace testbed::tool
