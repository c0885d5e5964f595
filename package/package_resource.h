// The package resource of the running program.
#pragma once

#include <cstdint>

// Finds resource type 256 with identifier `id` of the program's own module
// and gives its bytes in place: the loader maps them with the image for as
// long as the program runs, so nothing is copied and nothing needs freeing.
// False when the resource is missing, empty or cannot be loaded, or an out
// pointer is null. Host builds have no resources and always answer false.
bool LoadPackageResource(std::uint32_t id, const std::uint8_t** bytes, std::uint32_t* size);
