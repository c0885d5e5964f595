// "SetAppTaskScheduler": creates, deletes, runs or ends a scheduled task.
#pragma once

#include <cstdint>

#include "actions/action_kind.h"
#include "actions/setup_action.h"

extern const ActionKind kSetAppTaskSchedulerKind;

#include "base/wide_string.h"

// The scheduler operation of a "Type" text, compared exactly: "Create" 0,
// "Delete" 1, "Run" 2, "End" 3, anything else 0 (create).
std::uint32_t TaskOperationOfType(const WideString& taskType);

// The "Interval" text read the way atoi reads it (blanks, a sign, leading
// digits; 0 when there are none), held to the range of int.
int TaskIntervalOfText(const char* text);

class SetAppTaskSchedulerAction : public SetupAction {
 public:
  explicit SetAppTaskSchedulerAction(ScriptElement* element) : SetupAction(element) {}

 protected:
  // "Name", "Type" mandatory; "Param", "AppPath", "Interval" refused when
  // present but empty, "AppPath" and "Interval" also required when Type is
  // exactly "Create" (Interval not when "Trigger" is "logon"); "Description"
  // optional; "Trigger" "interval" when absent, any value but "interval" and
  // "logon" fails the run.
  Result ParseAttributes() override;
  // "$[name]", "$[type]"; for Type "Create" the text "[$[AppPath] $[Param]]"
  // filled and appended.
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString taskName;
  WideString appPath;
  WideString taskType;
  WideString param;
  int interval = 0;
  WideString comment;
  WideString trigger;
};
