// The two file-system primitives of extraction: making one folder, and
// writing one file whole from bytes in memory. Windows uses the system's own
// file calls; the host maps the path's backslashes to '/' and uses UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"

// Makes the folder `path` (its parent exists). True when it was made or a
// folder of that name is already there.
bool MakePackageFolder(const WStr& path);

// Creates or truncates `path` and writes `size` bytes to it. False when the
// file cannot be created, written in full or closed.
bool WritePackageOutputFile(const WStr& path, const std::uint8_t* bytes, std::size_t size);
