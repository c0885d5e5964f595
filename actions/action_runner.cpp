#include "actions/action_runner.h"

#include <memory>

void ProgressInfo::Reset() {
  total = 0;
  done = 0;
  actionName.Clear();
  description.Clear();
  phase = 0;
  result = 0;
}

namespace {

bool StopRequested(const StopRequest* stop) { return stop && stop->load() == 1; }

}  // namespace

Result RunActionList(ScriptElement* list, ScriptElement* descriptions, InstallInfo* info, const ActionFactory* factory,
                     ProgressInfo* progress, ProgressCallback callback, void* user, const StopRequest* stop) {
  if (!list || !factory) return kErrInvalidArg;
  ProgressInfo local;
  ProgressInfo& p = progress ? *progress : local;
  p.Reset();
  p.total = static_cast<std::int32_t>(list->ChildCount());
  Result code = kOk;
  int answer = 0;

  for (ScriptElement* element = list->FirstChild(); element; element = list->NextChild()) {
    if (StopRequested(stop)) return kOk;
    p.actionName = WideString(element->GetName(), CodePageOfEncoding(element->Encoding()), kCodePageUtf8);

    std::unique_ptr<SetupAction> action = factory->Create(element);
    if (!action) {
      p.result = -1;
      if (callback) callback(&p, user);
      return kErrNotDefined;
    }

    do {
      p.phase = 0;
      p.result = 0;
      code = action->Describe(descriptions, info, p.description);
      if (code != kOk) return code;
      if (callback) {
        answer = callback(&p, user);
        if (answer == kProgressStop) break;
      }
      code = action->Execute(info);
      p.result = static_cast<std::int32_t>(code);
      p.phase = 1;
      ++p.done;
      if (callback) {
        answer = callback(&p, user);
        if (answer == kProgressRepeat) {
          --p.done;
          code = kOk;
        } else if (answer != kProgressStop) {
          code = kOk;
        }
      }
    } while (answer == kProgressRepeat);

    action.reset();
    if (answer == kProgressStop) return kErrStopped;
  }
  return code;
}

Result RunFinishList(ScriptElement* list, InstallInfo* info, const ActionFactory* factory, const StopRequest* stop) {
  if (!list || !factory) return kErrInvalidArg;
  for (ScriptElement* element = list->FirstChild(); element; element = list->NextChild()) {
    if (StopRequested(stop)) return kOk;
    std::unique_ptr<SetupAction> action = factory->Create(element);
    if (!action) continue;
    const Result code = action->Execute(info);
    action.reset();
    if (code != kOk) return code;
  }
  return kOk;
}
