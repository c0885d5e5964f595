// Opening an extraction target for writing ("wb"): _wfopen on Windows; on
// the host the path's backslashes become '/' and it is opened as UTF-8.
#pragma once

#include <cstdio>

#include "base/platform.h"

std::FILE* OpenPackageOutputFile(const WStr& path);
