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
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  // The rows; then Interval read as TaskIntervalOfText reads it.
  Result ParseAttributes() override;
  // For Type "Create" the text "[$[AppPath] $[Param]]", filled.
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  WideString taskName;
  WideString appPath;
  WideString taskType;
  WideString param;
  WideString intervalText;
  int interval = 0;
  WideString comment;
  WideString trigger;
};
