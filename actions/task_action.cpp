#include "actions/task_action.h"

#include <climits>
#include <cstdlib>

#include "sysops/tasks.h"

namespace {

bool IsCreate(const WideString& taskType) { return taskType.View() == WStrView(WS("Create")); }

bool IsEmptyValue(const WideString& value) { return !value.Ansi() || !*value.Ansi(); }

}  // namespace

int TaskIntervalOfText(const char* text) {
  if (!text) return 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::uint32_t TaskOperationOfType(const WideString& taskType) {
  const WStrView type = taskType.View();
  if (type == WStrView(WS("Delete"))) return kTaskDelete;
  if (type == WStrView(WS("Run"))) return kTaskRun;
  if (type == WStrView(WS("End"))) return kTaskEnd;
  return kTaskCreate;  // "Create" and every other text
}

Result SetAppTaskSchedulerAction::ParseAttributes() {
  Result result = ReadMandatory("Name", taskName);
  if (result != kOk) return result;
  result = ReadMandatory("Type", taskType);
  if (result != kOk) return result;

  WideString value;
  if (element()->GetAttribute("Param", value) == kOk) {
    if (IsEmptyValue(value)) return kErrInvalidArg;
    param = value;
  }
  value.Clear();
  result = element()->GetAttribute("AppPath", value);
  if (result == kOk) {
    if (IsEmptyValue(value)) return kErrInvalidArg;
    appPath = value;
  } else if (IsCreate(taskType)) {
    return result;
  }
  ReadOptional("Description", comment);
  value.Clear();
  result = element()->GetAttribute("Interval", value);
  if (result == kOk) {
    if (IsEmptyValue(value)) return kErrInvalidArg;
    interval = TaskIntervalOfText(value.Ansi());
  } else if (IsCreate(taskType)) {
    return result;
  }
  return kOk;
}

Result SetAppTaskSchedulerAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[name]"), taskName);
  FillPlaceholder(text, WS("$[type]"), taskType);
  if (IsCreate(taskType)) {
    WideString program(WS("[$[AppPath] $[Param]]"));
    program.ReplaceAll(WS("$[AppPath]"), appPath.WideOrEmpty());
    program.ReplaceAll(WS("$[Param]"), param.WideOrEmpty());
    text += program;
  }
  return kOk;
}

Result SetAppTaskSchedulerAction::Run(InstallInfo*) {
  return ScheduledTaskOp(taskName.Wide(), appPath.Wide(), param.WideOrEmpty(), static_cast<std::uint32_t>(interval),
                         TaskOperationOfType(taskType), comment.WideOrEmpty());
}
