// Extraction: the file-system half of the package reader.
#include <algorithm>
#include <string>
#include <vector>

#include "base/codepage.h"
#include "package/package_file.h"
#include "package/package_reader.h"
#include "sysops/files.h"

bool PackageReader::WriteFile(const PackageEntry& entry, const WStr& target, PackageOutput& output) {
  if (!bytes_ || target.empty() || entry.IsDirectory()) return Fail({"nothing to write"}, entry.offset);
  if (std::uint64_t(entry.offset) + entry.size > size_) {
    return Fail({"file region leaves the package"}, entry.offset);
  }
  // Straight from the package's bytes to the file: no copy in between.
  if (!output.Write(target, bytes_ + entry.offset, entry.size)) {
    return Fail({"cannot write ", FromWide(target, kCodePageUtf8)}, entry.offset);
  }
  return true;
}

std::vector<std::size_t> PackageEntryRuns(const PackageEntryList& list, std::size_t runs) {
  if (runs == 0) runs = 1;
  auto cost = [](const PackageEntry& entry) {
    return (entry.IsDirectory() ? 0 : std::uint64_t(entry.size)) + kPackageEntryCost;
  };
  std::uint64_t total = 0;
  for (const PackageEntry& entry : list) total += cost(entry);
  // A run takes each next entry at least half of whose cost lies within
  // the run's share of the total.
  std::vector<std::size_t> cuts(1, 0);
  std::uint64_t sofar = 0;
  std::size_t next = 0;
  for (std::size_t run = 1; run < runs; ++run) {
    const std::uint64_t goal = total / runs * run + total % runs * run / runs;
    while (next < list.size() && sofar + cost(list[next]) / 2 <= goal) sofar += cost(list[next++]);
    cuts.push_back(next);
  }
  cuts.push_back(list.size());
  return cuts;
}

bool PackageReader::ExtractAll(const PackageEntryList& list, WStrView targetDir, const std::atomic<bool>* stop) {
  return ExtractRange(list.data(), list.data() + list.size(), targetDir, stop);
}

bool PackageReader::ExtractRange(const PackageEntry* first, const PackageEntry* last, WStrView targetDir,
                                 const std::atomic<bool>* stop) {
  fault_ = PackageFault();
  if (targetDir.empty()) return Fail({"no target folder"}, 0);
  // Every folder is made once. The target folder (and whatever is missing
  // above it) is made with the first entry; below it each folder is made
  // after its parent, and remembered, so the entries of one folder, which
  // come one after another, ask nothing of the file system.
  // Separators: backslashes, and the host's '/' a target folder may use.
  const WChar separators[] = {WChar('\\'), WChar('/'), WChar(0)};
  WStr root(targetDir);
  while (!root.empty() && (root.back() == '\\' || root.back() == '/')) root.pop_back();
  std::vector<WStr> made;  // few; searched from the newest, which most entries ask for
  auto makeFolder = [&](WStr folder, auto& self) -> bool {
    // A target folder given with a separator at its end meets the
    // backslash that starts a nested entry's path: one is enough.
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    if (folder.size() <= root.size() || std::find(made.rbegin(), made.rend(), folder) != made.rend()) return true;
    if (!self(folder.substr(0, folder.find_last_of(separators)), self)) return false;
    if (!MakePackageFolder(folder)) return false;
    made.push_back(folder);
    return true;
  };
  PackageOutput output;
  bool rootMade = false;
  for (; first != last; ++first) {
    const PackageEntry& entry = *first;
    if (stop && stop->load()) {
      Fail({"stopped before ", FromWide(entry.path, kCodePageUtf8)}, entry.offset);
      fault_.stopped = true;
      return false;
    }
    std::string why;
    if (!IsSafePackagePath(entry.path, &why)) {
      return Fail({"entry path ", FromWide(entry.path, kCodePageUtf8), " would leave the target folder: ", why},
                  entry.offset);
    }
    const WStr target = WStr(targetDir) + entry.path;
    if (target.size() >= kMaxPath) {
      return Fail({"target path of 260 characters or more: ", FromWide(target, kCodePageUtf8)}, entry.offset);
    }
    if (!rootMade) {
      if (Result r = CreateDirectoryTree(target.c_str()); r != kOk) {
        return Fail({"cannot create the folder of ", FromWide(target, kCodePageUtf8), " (error ", std::to_string(r),
                     ")"},
                    entry.offset);
      }
      rootMade = true;
    }
    // The folder rule of CreateDirectoryTree: a path without any full stop
    // is a folder path and is made whole (a file named so then fails to
    // write); otherwise its last component is the file's name.
    WStr folder = target;
    if (target.find(WChar('.')) != WStr::npos || folder.back() == '\\') folder.resize(target.find_last_of(separators));
    if (!makeFolder(folder, makeFolder)) {
      return Fail({"cannot create the folder of ", FromWide(target, kCodePageUtf8)}, entry.offset);
    }
    if (entry.IsDirectory()) continue;
    if (!WriteFile(entry, target, output)) return false;
  }
  return true;
}
