/*
 * Answers every lookup with false, since host builds have no resources.
 */
#include "package/package_resource.h"

bool LoadPackageResource(std::uint32_t, const std::uint8_t**, std::uint32_t*) { return false; }
