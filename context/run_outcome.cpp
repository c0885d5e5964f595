/*
 * Maps how a run ended to its process exit code; a success gives its own code when a restart is
 * needed.
 */
#include "context/run_outcome.h"

#include "base/result.h"

int ExitCodeFor(RunOutcome outcome, bool restartNeeded) {
  switch (outcome) {
    case RunOutcome::kSucceeded: return restartNeeded ? kExitRestartNeeded : kExitSuccess;
    // A dialog closed before any run exits as a cancel does.
    case RunOutcome::kNotRun:
    case RunOutcome::kCancelled: return kExitCancelled;
    case RunOutcome::kAnotherInstance: return kExitAnotherInstance;
    case RunOutcome::kFailed: return kExitFailure;
    case RunOutcome::kLogRefused: return kExitLogUnavailable;
    case RunOutcome::kNewerInstalled: return kExitNewerInstalled;
    case RunOutcome::kBadCommandLine: return kExitBadCommandLine;
  }
  // A value outside the listed enumerators, such as a cast integer, exits as a failure.
  return kExitFailure;
}
