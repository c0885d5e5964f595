// File system operations: creating directory paths, installing, copying and
// deleting files and trees with fallbacks for files in use. Paths are wide
// strings of fewer than 260 characters; results are 0, a Win32 error code or
// one of the engine's codes.
#pragma once

#include "base/platform.h"
#include "base/result.h"

// Creates every missing directory of `path`. A path with a full stop
// anywhere is read as a file path and only its folder is made (everything
// after the last backslash is dropped); a path without any full stop is made
// in full. Returns 0, the error of the first directory that could not be
// made, kErrInvalidArg for a null path or one shorter than 4 characters, and
// ERROR_FILENAME_EXCED_RANGE (206) for one of 260 characters or more.
// Host builds map backslashes to '/' and create the folders on the host.
Result CreateDirectoryTree(const WChar* path);
