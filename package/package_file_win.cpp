#include "package/package_file.h"

std::FILE* OpenPackageOutputFile(const WStr& path) { return _wfopen(path.c_str(), L"wb"); }
