#pragma once

#include <string>
#include <vector>

// Runs the tool on UTF-8 arguments (args[0] is the program name) and
// returns the exit code: 0 success, 1 failure, 2 a usage error.
int RunSetupKit(const std::vector<std::string>& args);
