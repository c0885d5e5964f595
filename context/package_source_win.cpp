#include "context/package_source.h"

#include <shlwapi.h>

#include <utility>

#include "base/codepage.h"
#include "base/run_log.h"
#include "package/package_checksum.h"
#include "package/package_layout.h"
#include "sysops/files.h"

namespace {

// MB as a person reads them: what is needed rounded up, what is free
// rounded down, so the two never read the same when they do not fit.
std::wstring Megabytes(std::uint64_t bytes, bool up) {
  constexpr std::uint64_t kMegabyte = 1024 * 1024;
  return std::to_wstring(bytes / kMegabyte + (up && bytes % kMegabyte ? 1 : 0));
}

}  // namespace

bool PackageSource::Find(std::uint32_t resourceId, PackageLoader load) {
  if (package_) return true;
  const std::uint8_t* package = nullptr;
  std::uint32_t size = 0;
  if (!load(resourceId, &package, &size) || !package) return false;
  package_ = package;
  packageSize_ = size;
  if (!load(kPackageChecksumId, &checksum_, &checksumSize_) || !checksum_) {
    checksum_ = nullptr;
    checksumSize_ = 0;
  }
  return true;
}

void PackageSource::StartCheck(std::uint32_t resourceId, PackageLoader load) {
  if (checkStarted_ || !Find(resourceId, load) || !checksum_) return;
  extraction_.StartCheck(package_, packageSize_, checksum_, checksumSize_);
  checkStarted_ = true;
}

bool PackageSource::Load(std::uint32_t resourceId, PackageLoader load, RunFailure& failure) {
  if (!Find(resourceId, load)) {
    failure.Note(L"the program carries no package");
    return false;
  }
  if (!checksum_) LogLine(L"preparation: no package checksum");
  StartCheck(resourceId, load);
  // The log is set up by now: the check's verdict goes there.
  if (checkStarted_) extraction_.LogCheckWhenDone();
  return true;
}

bool PackageSource::MakeWorkFolder(bool elevated, RunFailure& failure) {
  const WStr temp = RunFolderParent(elevated);
  const Result made = temp.empty() ? GetLastError() : workFolder_.Create(temp, kWorkFolderStem, elevated);
  if (!temp.empty() && made == kOk) return true;
  failure.Note({L"the work folder could not be made in ", temp}, made);
  return false;
}

bool PackageSource::Fits(const PackageEntryList& entries, const WideString& workDir, FreeSpaceQuery freeSpace,
                         RunFailure& failure) {
  std::uint64_t needed = 0;
  for (const PackageEntry& entry : entries)
    if (!entry.IsDirectory()) needed += entry.size;
  std::uint64_t free = 0;
  if (const Result asked = freeSpace(workDir.WideOrEmpty(), &free); asked != kOk) {
    LogParts({L"preparation: the free space of the work folder's drive is unknown"}, asked);
    return true;
  }
  if (needed <= free) return true;
  failure.Note({L"there is not enough free space to unpack the installer: it needs ", Megabytes(needed, true),
                L" MB, the drive of ", workDir.View(), L" has ", Megabytes(free, false), L" MB free"});
  return false;
}

bool PackageSource::ExtractScriptAndLogo(const WStr& scriptPath, const WideString& workDir, FreeSpaceQuery freeSpace,
                                         const StopRequest& stop, RunFailure& failure) {
  PackageReader reader;
  reader.Attach(package_, packageSize_);
  PackageEntryList entries;
  if (!reader.ReadFileList(entries)) {
    failure.Note(L"the package is damaged");
    return false;
  }
  if (!Fits(entries, workDir, freeSpace, failure)) return false;
  // The script and the logo first, here; the rest on a thread of its own
  // while the wizard shows. The run waits for it (Wait).
  PackageEntryList first, rest;
  SplitPackageEntries(entries, {scriptPath, ToWide(kLogoPackagePath, kCodePageUtf8)}, &first, &rest);
  if (!reader.ExtractAll(first, workDir.View())) {
    failure.Note({L"the package could not be extracted into the work folder: ",
                  ToWide(reader.LastFault().what, kCodePageUtf8)});
    return false;
  }
  LogParts({L"preparation: script and logo extracted, ", std::to_wstring(rest.size()),
            L" more entries follow on a thread of their own"});
  heldRest_ = std::move(rest);
  restHeld_ = true;
  if (!holdRest_) StartRest(workDir, stop);
  return true;
}

void PackageSource::StartRest(const WideString& workDir, const StopRequest& stop) {
  if (!restHeld_) return;
  restHeld_ = false;
  extraction_.Start(package_, packageSize_, std::move(heldRest_), WStr(workDir.View()));
  // A stop asked for before the start still ends it (before its first entry).
  if (stop.load()) extraction_.Stop();
}

bool PackageSource::Wait(const WideString& workDir, const StopRequest& stop, RunFailure& failure) {
  StartRest(workDir, stop);
  if (extraction_.Wait()) return true;
  if (extraction_.damaged()) return false;
  // A stop was asked for: the run ends as cancelled, not as failed.
  if (!extraction_.fault().stopped && !failureNoted_) {
    failureNoted_ = true;
    failure.Note({L"the package could not be extracted into the work folder: ",
                  ToWide(extraction_.fault().what, kCodePageUtf8)});
  }
  return false;
}

void PackageSource::RemoveWorkFolder(const WideString& workDir) {
  if (workDir.Empty() || !PathFileExistsW(workDir.Wide())) return;
  // The folder is let go first: held, it could not be deleted.
  const Result removed = workFolder_.held() ? workFolder_.Remove() : DeleteDirectoryTree(workDir.Wide());
  LogParts({L"clean-up: work folder ", workDir.View()}, removed);
}
