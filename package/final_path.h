// Where the file system really finds a file or folder: its path with every
// link on the way followed (symbolic links; on Windows junctions and other
// reparse points that stand for another path too). The packer asks this of
// every item of a product folder, which must not lead out of it.
#pragma once

#include <filesystem>
#include <string>

// The absolute path of `path` with every link on the way followed, in one
// form for every path of a machine, so that two such paths compare as
// strings. False, with `error` saying why, when the item cannot be reached
// (a link that leads nowhere, say).
bool FinalPath(const std::filesystem::path& path, std::filesystem::path& out, std::string& error);
