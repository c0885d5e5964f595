// The two file-system primitives of extraction: making one folder, and
// writing one file whole from bytes in memory. Windows uses the system's own
// file calls; the host maps the path's backslashes to '/' and uses UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/platform.h"

// Makes the folder `path` (its parent exists). True when it was made or a
// folder of that name is already there.
bool MakePackageFolder(const WStr& path);

// Writes the files of one extraction run, one after another. Windows keeps
// the folder of the last file open and makes the next file of that folder
// by its name in it: the system then looks up one name instead of every
// folder of the path again, file after file. The file is the one the whole
// path names; a name the system's path rules would change (trailing full
// stops or blanks) takes the whole path.
class PackageOutput {
 public:
  PackageOutput();
  ~PackageOutput();
  PackageOutput(const PackageOutput&) = delete;
  PackageOutput& operator=(const PackageOutput&) = delete;

  // Creates or truncates `path` and writes `size` bytes to it. False when
  // the file cannot be created, written in full or closed.
  bool Write(const WStr& path, const std::uint8_t* bytes, std::size_t size);

 private:
  struct OpenFolder;
  std::unique_ptr<OpenFolder> folder_;
};
