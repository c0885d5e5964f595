// The copy's side of the hand-over with the installed uninstaller that
// started it: the pipe the uninstaller waits on for the exit code, the
// uninstaller's process, and its file, which is moved out of the install
// folder while the uninstall runs (and back when it does not run to its end).
// Windows-only.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/win_handle.h"
#include "context/moved_aside.h"

class HandOver {
 public:
  // Takes over the handles "/HANDOVER=<pipe>:<process>" named (0 when
  // absent) when they are what they claim to be: a pipe, and a process
  // running an uninstaller other than this program. They stay with this
  // process, and the uninstaller is spared from the run's File steps.
  void TakeFrom(std::uint64_t pipe, std::uint64_t launcherProcess);
  // Whether an uninstaller waits for this copy.
  bool active() const { return pipe_ || launcherProcess_; }
  // The uninstaller's file as the hand-over names it; empty without one.
  const WStr& launcherPath() const { return launcherPath_; }
  // Moves the uninstaller's file into the folder this copy runs from,
  // keeping its name.
  void MoveLauncherAside();
  // Puts it back where it was.
  void RestoreLauncher() { launcher_.Restore(); }
  // Writes `exitCode` to the uninstaller, waits up to `waitMs` for it to end
  // and deletes its moved file. False, doing nothing, without a hand-over.
  bool Finish(int exitCode, std::uint32_t waitMs);
  // Lets the handles go without a report: the uninstaller takes this
  // process's exit code from the broken pipe.
  void Drop() {
    pipe_.reset();
    launcherProcess_.reset();
  }

 private:
  UniqueKernelHandle pipe_;
  UniqueKernelHandle launcherProcess_;
  WStr launcherPath_;
  MovedAside launcher_{L"the uninstaller"};
};
