// Moving instead of copying: which File actions of a run may move their
// source out of the work folder. Every byte of the package is then written
// once (by extraction) instead of twice, and the clean-up finds little left
// to delete.
//
// A File source may move when it lies in the work folder and nothing else of
// the run reads it again: no other File action's source is it, holds it or
// lies in it; no other attribute of any action of the run's lists names it,
// anything in it, or a file in a folder that holds it (a program the run
// starts may read its neighbours); and the program itself reads neither it
// nor anything in it (its script, the wizard's picture). Letter case does
// not matter; characters beyond ASCII are compared on the safe side (any
// two count as the same), so a doubt keeps the copy.
#pragma once

#include <vector>

#include "base/platform.h"
#include "script/script_element.h"

// One action as the rule sees it.
struct ActionTexts {
  bool isFile = false;        // a File action: `source` is its Src
  WStr source;                // as written in the script (expanded)
  std::vector<WStr> others;   // every other attribute value
};

// The Src texts (as given) of the File actions that may move. `workDir`
// ends with a backslash; `programReads` are paths the program reads.
std::vector<WStr> PlanFileMoves(const std::vector<ActionTexts>& actions, WStrView workDir,
                                const std::vector<WStr>& programReads);

// The paths below the work folder the program itself reads: its script
// (`scriptPath` starts with a backslash), the wizard's logo and the whole
// folder of the Firefox step.
std::vector<WStr> ProgramReadPaths(WStrView workDir, WStrView scriptPath);

// The ActionTexts of every action element of the lists (null lists are
// skipped).
std::vector<ActionTexts> ActionTextsOf(const std::vector<ScriptElement*>& lists);
