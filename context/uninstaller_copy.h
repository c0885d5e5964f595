// The installed uninstaller and the copy of it that does the uninstall: the
// uninstaller makes the copy in a fresh folder of its own (which it holds
// until it ends), starts it with the hand-over and waits for the exit code
// it reports; the copy keeps its side of the hand-over (HandOver) until the
// run is over. The uninstaller's file cannot leave its folder while it runs,
// so the copy does the uninstall in its place.
// Windows-only.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "context/fresh_folder.h"
#include "context/handover.h"

// How long the copy waits for the uninstaller to end after reporting.
constexpr std::uint32_t kLauncherEndWaitMs = 60000;

class UninstallerCopy {
 public:
  // The uninstaller's side. Copies this program into a fresh folder of its
  // own in the folder of this run's own folders, named as that folder; the
  // copy's path, empty when it cannot be made.
  WStr Make(bool elevated);
  // Starts `copy` with `parameters` and the hand-over and waits for the exit
  // code it reports (`exitCode`). Without the hand-over the copy runs on its
  // own (exit code 0); false when it cannot be started at all.
  bool Start(const WStr& copy, const WStr& parameters, bool hidden, int* exitCode);

  // The copy's side: the hand-over the command line names (0 without one).
  void TakeHandOver(std::uint64_t pipe, std::uint64_t launcherProcess) { handOver_.TakeFrom(pipe, launcherProcess); }
  bool handedOver() const { return handOver_.active(); }
  // Moves the uninstaller's file into the copy's own folder. A running
  // program's file can be renamed on its volume; across volumes it stays
  // where it is, as without the hand-over.
  void MoveLauncherAside() { handOver_.MoveLauncherAside(); }
  void RestoreLauncher() { handOver_.RestoreLauncher(); }
  // Hands `exitCode` to the uninstaller, waits for it to end and deletes its
  // moved file. False without a hand-over.
  bool Finish(int exitCode) { return handOver_.Finish(exitCode, kLauncherEndWaitMs); }
  // A hand-over nobody finished: the uninstaller takes this process's exit
  // code from the broken pipe.
  void Drop() { handOver_.Drop(); }

 private:
  // The copy's folder, made and held by the uninstaller until it ends.
  OwnedFolder folder_;
  HandOver handOver_;
};

// The installed uninstaller's side of the hand-over: starts `copy` with
// `parameters`, an inheritable pipe write handle and an inheritable handle
// of this process, and waits for the exit code the copy writes (or, when
// the pipe breaks first, the copy's own exit code). False, with nothing
// started, when the copy cannot be started that way.
bool StartCopyWithHandOver(const WStr& copy, const WStr& parameters, bool hidden, int* exitCode);
