/*
 * Drives the task scheduler from the "SetAppTaskScheduler" element. The rows read the task's
 * texts, ParseAttributes then turns Interval into a number, and Run maps Trigger to a TaskStart
 * and Type to an operation code for ScheduledTaskOp. Describe shows the name and type, plus the
 * program and parameters when Type is Create.
 */
#include "actions/task_action.h"

#include <climits>
#include <cstdlib>

#include "actions/action_factory.h"
#include "sysops/tasks.h"

namespace {

// The operations in the order of their codes: Create 0, Delete 1, Run 2, End 3.
const char* const kTaskTypes[] = {"Create", "Delete", "Run", "End", nullptr};

const AttributeDef kName = Attribute("Name", ValueKind::kText, Need::kMandatory, "the task's name");
// OtherValue::kReadAsFirst matches TaskOperationOfType, which turns unknown text into the create
// code.
const AttributeDef kType = Enumeration("Type", Need::kMandatory, kTaskTypes, OtherValue::kReadAsFirst,
                                        "the operation, exact case; any other text creates the task");
const AttributeDef kParam = Attribute("Param", ValueKind::kText, Need::kNonEmpty, "parameters for the program");
const AttributeDef kAppPath = NeededWhen(
    Attribute("AppPath", ValueKind::kPath, Need::kNonEmpty, "program the task starts"), "Type", kTaskTypes[0]);
const AttributeDef kDescription =
    Attribute("Description", ValueKind::kText, Need::kOptional, "the task's comment");
// When a created task starts, in the order of TaskStart.
const char* const kTaskTriggers[] = {"interval", "logon", nullptr};
// The default is set after Enumeration, so an absent Trigger reads as "interval". Run itself
// rejects any text that is not one of the two.
const AttributeDef kTrigger = [] {
  AttributeDef def = Enumeration("Trigger", Need::kOptional, kTaskTriggers, OtherValue::kRefused,
                                 "when a created task starts: every Interval minutes, or when the user logs on");
  def.defaultValue = kTaskTriggers[0];
  return def;
}();
// Interval's rule is nested: NeededWhen on Type "Create", wrapped in NeededUnless on Trigger
// "logon". Read consults it through NeededWhenAbsent only when Interval is absent.
const AttributeDef kInterval = NeededUnless(
    NeededWhen(Attribute("Interval", ValueKind::kDecimal, Need::kNonEmpty,
                         "minutes between two starts (1 to 1439); not read when Trigger is logon", "0"),
               "Type", kTaskTypes[0]),
    "Trigger", kTaskTriggers[1]);

// Exact and case-sensitive: "create" does not match "Create".
bool Is(const WideString& value, const char* ascii) {
  const WStrView text = value.View();
  std::size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= text.size() || text[i] != static_cast<WChar>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  return i == text.size();
}

bool IsCreate(const WideString& taskType) { return Is(taskType, kTaskTypes[0]); }

// True for a null or zero-length ANSI form.
bool IsEmptyValue(const WideString& value) { return !value.Ansi() || !*value.Ansi(); }

}  // namespace

// strtoll reads atoi-style and stops at the first non-digit; the clamp holds the result to int.
// Examples: "90abc" gives 90, "" or null gives 0, and "99999999999" gives INT_MAX.
int TaskIntervalOfText(const char* text) {
  if (!text) return 0;
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The Interval rule reads Type and Trigger straight from the element, not from the members, so row
// order does not matter for it. The Keep row is never read.
const AttributeField SetAppTaskSchedulerAction::kAttributes[] = {
    Field(kName, &SetAppTaskSchedulerAction::taskName),
    Field(kType, &SetAppTaskSchedulerAction::taskType),
    Field(kParam, &SetAppTaskSchedulerAction::param),
    Field(kAppPath, &SetAppTaskSchedulerAction::appPath),
    Field(kDescription, &SetAppTaskSchedulerAction::comment),
    Field(kInterval, &SetAppTaskSchedulerAction::intervalText),
    Field(kTrigger, &SetAppTaskSchedulerAction::trigger),
    Field(kKeepAttribute)};
const Placeholder SetAppTaskSchedulerAction::kPlaceholders[] = {Shows("$[name]", &SetAppTaskSchedulerAction::taskName),
                                                                Shows("$[type]", &SetAppTaskSchedulerAction::taskType)};

// The kind runs for both install and uninstall, and Tolerance::kAlways lets any of its failures
// pass.
const ActionKind kSetAppTaskSchedulerKind = {
    "SetAppTaskScheduler", CreateAction<SetAppTaskSchedulerAction, kSetAppTaskSchedulerKind>, kActionPlain,
    SetAppTaskSchedulerAction::kAttributes, std::size(SetAppTaskSchedulerAction::kAttributes),
    SetAppTaskSchedulerAction::kPlaceholders, std::size(SetAppTaskSchedulerAction::kPlaceholders),
    "[AppPath Param] when Type is Create (no blank before it)", kForInstall | kForUninstall, Tolerance::kAlways,
    "Creates, deletes, runs or ends a task of the task scheduler; Create starts AppPath every Interval minutes, "
    "or at each logon with Trigger=\"logon\"."};

std::uint32_t TaskOperationOfType(const WideString& taskType) {
  // The loop index doubles as the operation code, which this assert ties to the table order.
  static_assert(kTaskCreate == 0 && kTaskDelete == 1 && kTaskRun == 2 && kTaskEnd == 3, "codes in table order");
  // Starts at 1 because index 0, "Create", is also the fallback. Example: "Run" gives 2, while
  // "run" gives 0.
  for (std::uint32_t op = 1; kTaskTypes[op]; ++op) {
    if (Is(taskType, kTaskTypes[op])) return op;
  }
  return kTaskCreate;  // "Create" and every other text
}

Result SetAppTaskSchedulerAction::ParseAttributes() {
  const Result result = ReadAttributes();
  if (result != kOk) return result;
  // An empty Interval leaves interval at its previous value (0 at first); an absent one reads its
  // default "0".
  if (!IsEmptyValue(intervalText)) interval = TaskIntervalOfText(intervalText.Ansi());
  return kOk;
}

void SetAppTaskSchedulerAction::AppendSuffixes(WideString& text) const {
  // Any Type other than exactly "Create" appends nothing.
  if (!IsCreate(taskType)) return;
  // exact text: scripts and tools rely on it
  WideString program(WS("[$[AppPath] $[Param]]"));
  program.ReplaceAll(WS("$[AppPath]"), appPath.WideOrEmpty());
  program.ReplaceAll(WS("$[Param]"), param.WideOrEmpty());
  text += program;
}

Result SetAppTaskSchedulerAction::Run(InstallInfo*) {
  TaskStart start = TaskStart::kEveryInterval;
  // The Trigger check applies to every Type, so a Delete with Trigger "Logon" also fails with
  // kErrInvalidArg before the scheduler is called.
  if (Is(trigger, kTaskTriggers[1])) {
    start = TaskStart::kAtLogon;
  } else if (!Is(trigger, kTaskTriggers[0])) {
    return kErrInvalidArg;
  }
  return ScheduledTaskOp(taskName.Wide(), appPath.Wide(), param.WideOrEmpty(), static_cast<std::uint32_t>(interval),
                         TaskOperationOfType(taskType), comment.WideOrEmpty(), start);
}
