// The wizard's worker thread: runs the main list with the progress
// callback, shows the result, and in a silent uninstall (the wizard waits
// for its button) also finishes, cleans up and ends the dialog.
#include "base/platform.h"  // windows.h first

#include <commctrl.h>

#include "script/wizard_strings.h"
#include "app/property_bag.h"
#include "app/wizard_dialog.h"
#include "app/run_steps.h"
#include "context/setup_context.h"

namespace {

WizardDialog* DialogOf(void* user) {
  auto* bag = static_cast<PropertyBag*>(user);
  WizardDialog* dialog = nullptr;
  std::uint32_t length = 0;
  if (!bag || bag->Get(kBagTagDialog, &dialog, sizeof dialog, &length) != kOk || length != sizeof dialog) return nullptr;
  return dialog;
}

int OnProgress(ProgressInfo* progress, void* user) {
  WizardDialog* dialog = DialogOf(user);
  if (dialog && dialog->cancelFlag) return kProgressStop;
  if (!dialog) {
    MessageBoxW(nullptr, L"Ptr is NULL", progress ? progress->actionName.WideOrEmpty() : L"", MB_ICONERROR);
    return 0;
  }
  if (!progress) return kProgressStop;
  HWND bar = GetDlgItem(dialog->hwnd(), kIdProgress);
  ShowWindow(bar, SW_SHOW);
  const int answer = AnswerProgress(dialog->context(), *progress);
  SendMessageW(bar, PBM_SETPOS,
               ProgressPosition(static_cast<std::uint32_t>(progress->done), static_cast<std::uint32_t>(progress->total)),
               0);
  return answer;
}

}  // namespace

int WorkerMain(WizardDialog* dialog) {
  SetupContext& context = dialog->context();
  PropertyBag bag(2048);
  bag.Put(kBagTagDialog, &dialog, sizeof dialog);
  const bool ok = context.RunActions(OnProgress, &bag);
  HWND hwnd = dialog->hwnd();
  // A Cancel that came after the list had ended cancelled nothing.
  if (dialog->cancelFlag && !ok) {
    LogLine("cancelled: Cancel during the run");
    dialog->SetOutcome(RunOutcome::kCancelled);
    PostMessageW(hwnd, WM_QUIT, 0, 0);
    dialog->uiState = kUiFinished;
    return -1;
  }
  dialog->SetOutcome(ok ? RunOutcome::kSucceeded : RunOutcome::kFailed);
  const bool install = context.launchMode() == kModeInstall;
  WideString text;
  context.GetLocalizedString(
      WideString(ok ? (install ? kInstallOkString : kUninstallOkString)
                    : (install ? kInstallFailedString : kUninstallFailedString)),
      text);
  // A failed run says what failed: the script's line where there is one.
  if (!ok && !context.failure().empty()) text += (L"\r\n" + context.failure()).c_str();
  SetDlgItemTextW(hwnd, kIdMessage, text.WideOrEmpty());
  // The result is in place before Finish appears: whoever sees the button
  // (a person, a driver pressing it) has the text to read.
  ShowWindow(GetDlgItem(hwnd, install ? kIdInstall : kIdUninstall), SW_HIDE);
  ShowWindow(GetDlgItem(hwnd, kIdCancel), SW_HIDE);
  ShowWindow(GetDlgItem(hwnd, kIdFinish), SW_SHOW);
  EnableWindow(GetDlgItem(hwnd, kIdFinish), TRUE);
  if (context.silent()) {
    // A passive run lets its result be read before it closes itself.
    if (context.passive()) Sleep(2000);
    context.RunFinishActions();
    context.Cleanup();
    PostMessageW(hwnd, WM_QUIT, 0, 0);
  }
  dialog->uiState = kUiFinished;
  return ok ? 1 : 0;
}
