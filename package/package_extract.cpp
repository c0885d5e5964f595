// Extraction: the file-system half of the package reader.
#include <algorithm>
#include <memory>
#include <vector>

#include "base/codepage.h"
#include "package/package_file.h"
#include "package/package_reader.h"
#include "sysops/files.h"

bool PackageReader::WriteFile(const PackageEntry& entry, const WStr& target) {
  if (!bytes_ || target.empty() || entry.IsDirectory()) return Fail("nothing to write", entry.offset);
  if (std::uint64_t(entry.offset) + entry.size > size_) {
    return Fail("file region leaves the package", entry.offset);
  }
  std::FILE* stream = OpenPackageOutputFile(target);
  if (!stream) return Fail("cannot create " + FromWide(target, kCodePageUtf8), entry.offset);
  std::vector<char> buffer(kPackageWriteChunk, 0);
  std::setvbuf(stream, buffer.data(), _IOFBF, buffer.size());
  bool ok = true;
  for (std::uint32_t done = 0; ok && done < entry.size;) {
    const std::size_t chunk = std::min<std::size_t>(kPackageWriteChunk, entry.size - done);
    ok = std::fwrite(bytes_ + entry.offset + done, 1, chunk, stream) == chunk;
    done += static_cast<std::uint32_t>(chunk);
  }
  // A failed close is a failed write: its last buffer never reached the file.
  ok = (std::fclose(stream) == 0) && ok;
  if (!ok) return Fail("cannot write " + FromWide(target, kCodePageUtf8), entry.offset);
  return true;
}

bool PackageReader::ExtractAll(const PackageEntryList& list, WStrView targetDir) {
  fault_ = PackageFault();
  if (targetDir.empty()) return Fail("no target folder", 0);
  for (const PackageEntry& entry : list) {
    std::string why;
    if (!IsSafePackagePath(entry.path, &why)) {
      return Fail("entry path " + FromWide(entry.path, kCodePageUtf8) + " would leave the target folder: " + why,
                  entry.offset);
    }
    const WStr target = WStr(targetDir) + entry.path;
    if (target.size() >= kMaxPath) {
      return Fail("target path of 260 characters or more: " + FromWide(target, kCodePageUtf8), entry.offset);
    }
    if (Result r = CreateDirectoryTree(target.c_str()); r != kOk) {
      return Fail("cannot create the folder of " + FromWide(target, kCodePageUtf8) + " (error " + std::to_string(r) + ")",
                  entry.offset);
    }
    if (entry.IsDirectory()) continue;
    if (!WriteFile(entry, target)) return false;
  }
  return true;
}
