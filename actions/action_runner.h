// The two walks over an action list: RunActionList (descriptions, progress
// callback before and after each action, stop and repeat) and
// RunFinishList (plain execution). Both write each action to the run log:
// its script line, element name, description and result.
#pragma once

#include <atomic>
#include <cstdint>

#include "actions/action_factory.h"
#include "script/script_element.h"
#include "base/result.h"
#include "base/wide_string.h"

struct InstallInfo;

// The progress record of one run, filled by RunActionList.
struct ProgressInfo {
  std::int32_t total = 0;   // element children of the list
  std::int32_t done = 0;    // actions executed; taken back on a repeat
  WideString actionName;    // element name of the current action
  WideString description;   // what the current action's Describe produced
  std::int32_t phase = 0;   // 0 before Execute, 1 after
  std::int32_t result = 0;  // Execute's code; -1 for an unhandled element
  std::int32_t line = 0;    // the current action's line in the script (0 when unknown)

  // Empty texts and zero numbers, as at the start and end of a run.
  void Reset();
};

// Answers of a progress callback.
constexpr int kProgressStop = 1;    // end the run with 0xE0603007
constexpr int kProgressRepeat = 2;  // after Execute: run the same action again

using ProgressCallback = int (*)(ProgressInfo* progress, void* user);

// The stop request of a run: set to 1 by another thread, read before each
// element. A null pointer means no stop can be requested.
using StopRequest = std::atomic<std::int32_t>;

Result RunActionList(ScriptElement* list, ScriptElement* descriptions, InstallInfo* info, const ActionFactory* factory,
                     ProgressInfo* progress, ProgressCallback callback, void* user, const StopRequest* stop);

Result RunFinishList(ScriptElement* list, InstallInfo* info, const ActionFactory* factory, const StopRequest* stop);
