// What the Firefox step needs in the package's tool folder, and what a
// product folder lacks of it: one answer for setupkit check and plan.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The files the step needs directly in the tool folder that `product`
// lacks, by name: the NSS tool and the spawn tool, the NSS libraries the
// NSS tool loads when it starts (the soft token and its crypto library),
// and the libraries the tools and those libraries import, read from their
// import tables, that are not the system's. Empty when the package has no
// tool folder (the step then does nothing).
std::vector<std::string> MissingFirefoxFiles(const std::filesystem::path& product);

// "a, b and c"
std::string JoinedNames(const std::vector<std::string>& names);
