/*
 * Decides whether an action's result lets the run continue, using the tolerance of the built-in
 * kind whose name matches the element.
 */
#include "actions/tolerated_failures.h"

#include "actions/action_kind.h"
#include "base/result.h"

bool IsToleratedFailure(const char* elementName, std::uint32_t result) {
  // Zero is success and always passes. A null name or a name without a built-in kind never does.
  if (result == 0) return true;
  if (!elementName) return false;
  const ActionKind* kind = FindBuiltinActionKind(elementName);
  if (!kind) return false;
  switch (kind->tolerance) {
    case Tolerance::kAlways: return true;
    case Tolerance::kWhenNotFound: return result == kErrFileNotFound;
    case Tolerance::kStopsRun: break;
  }
  return false;
}
