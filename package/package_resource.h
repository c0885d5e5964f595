// The package resource of the running program.
#pragma once

#include <cstdint>
#include <vector>

// Copies resource type 256 with identifier `id` of the program's own module
// into *buffer (resized to exactly the resource's size). False when the
// resource is missing, empty or cannot be loaded, or an out pointer is null.
// Host builds have no resources and always answer false.
bool LoadPackageResource(std::uint32_t id, std::vector<std::uint8_t>* buffer, std::uint32_t* size);
