// How a run ended, and the process exit code each ending gives: the same
// on every path (the Finish button, the close box, an unattended run).
#pragma once

// How a run ended, for the process exit code.
enum class RunOutcome {
  kNotRun,           // the dialog closed before any run (declined, cancelled, closed)
  kSucceeded,
  kFailed,           // preparation, the run, administrator rights, a browser in the way
  kCancelled,        // the user declined a question or cancelled
  kAnotherInstance,  // the single-instance lock is held elsewhere
  kLogRefused,       // the log asked for cannot be opened: nothing was changed
  kNewerInstalled,   // an unattended install found a newer version installed: nothing was changed
  kBadCommandLine,   // the command line asks for what this engine does not do (an install folder): nothing was changed
};

int ExitCodeFor(RunOutcome outcome, bool restartNeeded);
