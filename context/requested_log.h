// The log the command line asked for: "/LOG=path" opened before the run
// changes anything, "/LOG" alone a file named after the product (or, while
// the product is not known, after the program) in the temporary folder,
// each under the owner rule of the run. It also keeps the run's first
// failure, which every note writes to the log as well.
// Windows-only.
#pragma once

#include "base/platform.h"
#include "base/run_log.h"
#include "context/command_line.h"
#include "context/run_failure.h"

class RequestedLog {
 public:
  // What the command line asks for; a relative path names a file below the
  // current folder, which must still be the caller's.
  void Take(const CommandLineChoice& choice) {
    owed_ = choice.log;
    path_ = owed_ == LogChoice::kFile ? FullPathName(choice.logPath) : WStr();
    if (path_.empty()) path_ = choice.logPath;
  }
  // "/LOG=path": the file opened, false (and refused()) when it cannot be.
  // "/LOG": the lines held until the file named after the product opens.
  bool OpenAsked(LogOwnerRule rule) {
    if (owed_ == LogChoice::kFile && Open(path_, rule) != LogOpen::kOpened) return false;
    if (owed_ == LogChoice::kDefaultFile) HoldRunLog(true);
    return true;
  }
  // Whether "/LOG=path" asked for a file (the owner rule matters only then).
  bool fileAsked() const { return owed_ == LogChoice::kFile; }
  // Whether "/LOG" asked for the file named after the product and none has
  // been opened yet.
  bool defaultOwed() const { return owed_ == LogChoice::kDefaultFile; }
  // Opens that file for `product` (empty while it is not known): in the
  // temporary folder, for a run as SYSTEM the Windows folder's Temp; when
  // an existing file there is refused for its owner,
  // "<name>-<process id>.log" beside it. False when no file could be opened
  // (refused() is then set).
  bool OpenDefault(WStrView product, bool localSystem, LogOwnerRule rule);
  // The file still to open (none once one is open or refused), and the
  // path "/LOG=path" names, made absolute.
  LogChoice owed() const { return owed_; }
  const WStr& path() const { return path_; }
  // True when the log the command line asked for could not be opened.
  bool refused() const { return refused_; }

  RunFailure& failure() { return failure_; }
  const RunFailure& failure() const { return failure_; }

 private:
  // Opens the file at `path` under `rule`; notes why not.
  LogOpen Open(const WStr& path, LogOwnerRule rule);

  LogChoice owed_ = LogChoice::kNone;
  WStr path_;
  bool refused_ = false;
  RunFailure failure_;
};
