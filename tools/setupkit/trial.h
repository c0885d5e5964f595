// setupkit trial: installs and uninstalls an installer in a throwaway Wine
// prefix and reports what the runs did and what they left.
#pragma once

#include <string>
#include <vector>

// args: the words after "trial". Returns 0 when both runs succeeded and
// nothing was left, 1 when a run failed or something was left, 2 on a usage
// error or when Wine is missing.
int RunTrial(const std::vector<std::string>& args);
