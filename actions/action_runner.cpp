/*
 * Walks the element children of an action list, making each action through the factory and
 * executing it, and writes every outcome to the run log. RunActionList fills one ProgressInfo
 * record and asks the action for its description. It calls the callback before and after Execute
 * and lets the callback's answer stop the run, repeat the action or tolerate its failure.
 * RunFinishList only executes, skipping elements no kind handles and ending at the first failure.
 * Both check the stop request before each element and then return kOk.
 */
#include "actions/action_runner.h"

#include <memory>
#include <string>

#include "base/codepage.h"
#include "base/run_log.h"
#include "script/xml.h"

void ProgressInfo::Reset() {
  total = 0;
  done = 0;
  actionName.Clear();
  description.Clear();
  phase = 0;
  result = 0;
  line = 0;
}

namespace {

// Only the value 1 counts as a request; a null pointer never stops the walk.
bool StopRequested(const StopRequest* stop) { return stop && stop->load() == 1; }

std::int32_t LineOf(ScriptElement* element) {
  XmlPosition where;
  // 0 when the element's position cannot be read.
  return XmlGetPosition(element->Node(), &where) == kOk ? where.line : 0;
}

// "line 12 <File>", as the log names an action.
std::string ActionLabel(const char* list, std::int32_t line, const WideString& name) {
  return std::string(list) + " line " + std::to_string(line) + " <" + FromWide(name.View(), kCodePageUtf8) + ">";
}

}  // namespace

Result RunActionList(ScriptElement* list, ScriptElement* descriptions, InstallInfo* info, const ActionFactory* factory,
                     ProgressInfo* progress, ProgressCallback callback, void* user, const StopRequest* stop) {
  if (!list || !factory) return kErrInvalidArg;
  ProgressInfo local;
  // When the caller gives no record, a local one is used, so the rest of the walk needs no null
  // checks.
  ProgressInfo& p = progress ? *progress : local;
  p.Reset();
  p.total = static_cast<std::int32_t>(list->ChildCount());
  Result code = kOk;
  int answer = 0;

  for (ScriptElement* element = list->FirstChild(); element; element = list->NextChild()) {
    if (StopRequested(stop)) {
      LogLine("the run was stopped on request before line " + std::to_string(LineOf(element)));
      return kOk;
    }
    p.actionName = WideString(element->GetName(), CodePageOfEncoding(element->Encoding()), kCodePageUtf8);
    p.line = LineOf(element);

    std::unique_ptr<SetupAction> action = factory->Create(element);
    if (!action) {
      p.result = -1;
      LogLine(ActionLabel("action", p.line, p.actionName) + ": no action kind of this name: " +
              ResultText(kErrNotDefined));
      if (callback) callback(&p, user);
      return kErrNotDefined;
    }

    do {
      p.phase = 0;
      p.result = 0;
      code = action->Describe(descriptions, info, p.description);
      if (code != kOk) {
        LogLine(ActionLabel("action", p.line, p.actionName) + ": no description: " + ResultText(code));
        return code;
      }
      if (callback) {
        answer = callback(&p, user);
        if (answer == kProgressStop) {
          LogLine(ActionLabel("action", p.line, p.actionName) + ": not run, the run was stopped");
          break;
        }
      }
      code = action->Execute(info);
      p.result = static_cast<std::int32_t>(code);
      p.phase = 1;
      ++p.done;
      const std::string done = ActionLabel("action", p.line, p.actionName) + " \"" +
                               FromWide(p.description.View(), kCodePageUtf8) + "\": " + ResultText(code);
      // After Execute the answer decides. Repeat takes back the count and runs the same action
      // again. Stop keeps Execute's code. Any other answer tolerates a failure by resetting code
      // to kOk.
      if (callback) {
        answer = callback(&p, user);
        if (code == kOk) {
          LogLine(done);
        } else {
          LogLine(done + (answer == kProgressStop ? ", stops the run" : ", tolerated"));
        }
        if (answer == kProgressRepeat) {
          --p.done;
          code = kOk;
        } else if (answer != kProgressStop) {
          code = kOk;
        }
      } else {
        // Without a callback a failure ends neither the action nor the walk, and code holds the
        // last executed action's result when the loop ends.
        LogLine(done);
      }
    } while (answer == kProgressRepeat);

    action.reset();
    // Reached after a stop answer, whether it was given before or after Execute.
    if (answer == kProgressStop) return kErrStopped;
  }
  return code;
}

Result RunFinishList(ScriptElement* list, InstallInfo* info, const ActionFactory* factory, const StopRequest* stop) {
  if (!list || !factory) return kErrInvalidArg;
  for (ScriptElement* element = list->FirstChild(); element; element = list->NextChild()) {
    if (StopRequested(stop)) return kOk;
    const WideString name(element->GetName(), CodePageOfEncoding(element->Encoding()), kCodePageUtf8);
    const std::string label = ActionLabel("finish", LineOf(element), name);
    std::unique_ptr<SetupAction> action = factory->Create(element);
    if (!action) {
      LogLine(label + ": no action kind of this name, skipped");
      continue;
    }
    const Result code = action->Execute(info);
    LogLine(label + ": " + ResultText(code));
    action.reset();
    if (code != kOk) return code;
  }
  return kOk;
}
