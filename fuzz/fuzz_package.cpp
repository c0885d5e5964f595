// Arbitrary bytes as a package: read the file list and extract it into a
// scratch folder, which is emptied again after every input. Inputs that
// start like a program file also go through the resource reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/package_reader.h"
#include "package/pe_resources.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path scratch = fs::temp_directory_path() / ("fuzz_package_" + std::to_string(::getpid()));
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
    std::vector<PeResource> resources;
    std::string error;
    ListResources(std::vector<std::uint8_t>(data, data + size), resources, error);
  }
  PackageReader reader;
  reader.Attach(data, size);
  PackageEntryList list;
  if (!reader.ReadFileList(list)) return 0;
  for (const PackageEntry& entry : list) {
    if (entry.IsDirectory()) continue;
    if (std::uint64_t(entry.offset) + entry.size > size) __builtin_trap();  // the reader let a region out
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  fs::create_directories(scratch / "target", ec);
  const std::u16string dir = (scratch / "target").u16string() + u"/";
  reader.ExtractAll(list, WStr(dir.begin(), dir.end()));
  // Nothing may appear beside the target folder.
  for (const auto& item : fs::directory_iterator(scratch, ec)) {
    if (item.path().filename() != "target") __builtin_trap();
  }
  fs::remove_all(scratch, ec);
  return 0;
}
