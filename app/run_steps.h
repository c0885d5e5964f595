// The steps of a run that the wizard and an unattended run share:
// preparing the run, answering the action runner's progress reports (the
// Firefox step, tolerated failures), and the whole of an unattended run,
// which opens no window at all.
#pragma once

#include "actions/action_runner.h"
#include "app/wizard_rules.h"

class SetupContext;

// Whether the run goes without a window and without a question: a silent
// install, and every quiet run.
bool RunsUnattended(const SetupContext& context);

// An install nobody answers (/S, /QUIET, /PASSIVE) does not replace a
// newer installed version unless /ALLOWDOWNGRADE: kNewerInstalled (logged)
// or kNotRun.
RunOutcome RefuseUnansweredDowngrade(const SetupContext& context, int verdict);

// Prepares the package and the script, takes the product's
// single-instance lock and compares the installed version (logged, into
// `verdict`). kNotRun when the run can go on; otherwise why not (kFailed,
// kLogRefused, kAnotherInstance), logged.
RunOutcome PrepareRun(SetupContext& context, int* verdict);

// "Setup cannot continue: <what failed>." in a box, when one may be shown.
void ShowFailureBox(const SetupContext& context);

// The checks before anything else: the log the command line asked for, a
// request for help, and a run that would wait for a person on a window
// station nobody sees ("no interactive desktop"). kNotRun when the run
// goes on; otherwise how it ends (help: kSucceeded), logged.
RunOutcome CheckBeforeRun(SetupContext& context);

// The answer to one progress report of the main list: runs the Firefox
// step at its point and lets a tolerated failure pass. 0 goes on,
// kProgressStop stops the run.
int AnswerProgress(SetupContext& context, const ProgressInfo& progress);

// An unattended run: prepares, runs the main list and then the finish list,
// opening no window. The clean-up is the caller's.
RunOutcome RunUnattended(SetupContext& context);
