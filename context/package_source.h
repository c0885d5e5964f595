// The package the program carries, on its way into the run's work folder:
// the package and its checksum resource, their comparison started first
// thing in the run, the work folder made for the run, the script and the
// logo extracted at once, and the rest of the package written on threads of
// its own -- held back, when the wizard asks, until its window has painted.
// Windows-only.
#pragma once

#include <cstdint>
#include <string>

#include "actions/action_runner.h"
#include "base/platform.h"
#include "base/result.h"
#include "base/wide_string.h"
#include "context/fresh_folder.h"
#include "context/package_extraction.h"
#include "context/run_failure.h"
#include "package/package_reader.h"

// Where the package's bytes come from: the program's own resource, or in
// tests a package made in memory.
using PackageLoader = bool (*)(std::uint32_t resourceId, const std::uint8_t** bytes, std::uint32_t* size);
// The bytes the run may still write on a folder's volume.
using FreeSpaceQuery = Result (*)(const WChar* folder, std::uint64_t* bytes);

class PackageSource {
 public:
  // Finds the package `resourceId` and its checksum and starts comparing the
  // two on a thread of their own (once; nothing without a checksum).
  void StartCheck(std::uint32_t resourceId, PackageLoader load);
  // The package found and its comparison started, unless StartCheck has
  // done both; the comparison's verdict goes to the log, set up by now.
  // False, noted, when the program carries no package.
  bool Load(std::uint32_t resourceId, PackageLoader load, RunFailure& failure);
  // A fresh work folder (workFolder()) in the folder of this run's own
  // folders. False, noted, when none can be made.
  bool MakeWorkFolder(bool elevated, RunFailure& failure);
  const WStr& workFolder() const { return workFolder_.path(); }
  // Extracts the script `scriptPath` and the logo into `workDir` at once,
  // when the whole package fits on its volume, and starts the rest (unless
  // held back) on the extraction's threads. False, noted, when it cannot.
  bool ExtractScriptAndLogo(const WStr& scriptPath, const WideString& workDir, FreeSpaceQuery freeSpace,
                            const StopRequest& stop, RunFailure& failure);
  // Before the extraction: the rest waits for StartRest.
  void HoldRest() { holdRest_ = true; }
  // Starts writing the rest into `workDir` when it was held back; a stop
  // asked for before the start still ends it (before its first entry).
  void StartRest(const WideString& workDir, const StopRequest& stop);
  // Starts the rest when held and waits until the whole package is written.
  // False when it is not: damaged (damaged()), stopped, or failed (noted
  // once, however often it is waited for).
  bool Wait(const WideString& workDir, const StopRequest& stop, RunFailure& failure);
  // Waits for the comparison alone: true when it was started and found
  // damage.
  bool CheckFoundDamage() { return checkStarted_ && extraction_.WaitForCheck(); }
  bool damaged() const { return extraction_.damaged(); }
  const std::string& damage() const { return extraction_.damage(); }
  // Asks the extraction to end before its next entry.
  void Stop() { extraction_.Stop(); }
  // Drops a rest still held back, stops the extraction and waits for it:
  // nothing more is written.
  void End() {
    restHeld_ = false;
    extraction_.Stop();
    extraction_.Wait();
  }
  // Removes the work folder `workDir` (the one made, or the one the run was
  // given), logged.
  void RemoveWorkFolder(const WideString& workDir);

 private:
  // The package and its checksum from the program (once); false when the
  // program carries no package.
  bool Find(std::uint32_t resourceId, PackageLoader load);
  // Whether the package's files fit on `workDir`'s volume; notes the
  // failure (both figures in MB) when they do not.
  bool Fits(const PackageEntryList& entries, const WideString& workDir, FreeSpaceQuery freeSpace,
            RunFailure& failure);

  // The package and its checksum resource as the program carries them
  // (null until found; the checksum null when the program has none).
  const std::uint8_t* package_ = nullptr;
  std::uint32_t packageSize_ = 0;
  const std::uint8_t* checksum_ = nullptr;
  std::uint32_t checksumSize_ = 0;
  bool checkStarted_ = false;
  PackageExtraction extraction_;
  bool holdRest_ = false;
  PackageEntryList heldRest_;  // what the extraction held back, until it starts
  bool restHeld_ = false;
  bool failureNoted_ = false;  // logged once, however often it is waited for
  // The work folder, held from its creation until the clean-up removes it.
  OwnedFolder workFolder_;
};
