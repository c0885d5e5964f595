// Folders users can write: where a folder an elevated run writes into could
// have been made, or taken over, by any user of the target system first.
#pragma once

#include <string>
#include <vector>

#include "tools/setupkit/script_reading.h"

// A target path as its folder names in lower case, as Windows resolves it:
// "/" as "\", doubled separators, "." and ".." taken out. Empty for a path
// that does not begin with a drive ("C:\").
std::vector<std::string> PathParts(const std::string& path);

// Whether `inner` is `outer` or lies below it.
bool Within(const std::vector<std::string>& inner, const std::vector<std::string>& outer);

// Where a user can take over `folder` (a target path) before the elevated
// run writes into it, as "lies ..." text; "" when it is out of users' reach.
std::string UserWritablePlace(const std::string& folder, const CheckTarget& target);

// The rest of a warning about a folder users can write.
extern const char kUserWritableRisk[];
