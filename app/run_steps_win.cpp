#include "app/run_steps.h"

#include "base/codepage.h"
#include "base/run_log.h"
#include "browser/firefox.h"
#include "browser/firefox_files.h"
#include "context/setup_context.h"
#include "package/package_layout.h"
#include "package/package_reader.h"

namespace {

void RunFirefoxStep(SetupContext& context) {
  WideString folder;
  context.GetWorkDir(folder);
  folder += ToWide(kFirefoxToolFolder, kCodePageUtf8).c_str();
  // An uninstall run takes the certificate out again; only an install adds it.
  if (context.launchMode() == kModeUninstall) {
    RemoveFirefoxRootCertificate(folder.WideOrEmpty());
  } else {
    InstallFirefoxRootCertificate(folder.WideOrEmpty());
  }
}

int AnswerUnattended(ProgressInfo* progress, void* user) {
  if (!progress || !user) return kProgressStop;
  return AnswerProgress(*static_cast<SetupContext*>(user), *progress);
}

}  // namespace

bool RunsUnattended(const SetupContext& context) {
  return (context.launchMode() == kModeInstall && context.silent()) || context.quiet();
}

RunOutcome PrepareRun(SetupContext& context) {
  if (!context.Prepare(kPackageResourceId, ToWide(kScriptPackagePath, kCodePageUtf8).c_str())) return RunOutcome::kFailed;
  if (!context.AcquireInstanceLock(nullptr)) {
    LogLine("failed: another instance of this product's setup is running");
    return RunOutcome::kAnotherInstance;
  }
  return RunOutcome::kNotRun;
}

int AnswerProgress(SetupContext& context, const ProgressInfo& progress) {
  const auto done = static_cast<std::uint32_t>(progress.done);
  const auto total = static_cast<std::uint32_t>(progress.total);
  if (RunsFirefoxStep(done, total, progress.phase)) RunFirefoxStep(context);
  if (progress.result == 0) return 0;
  return IsToleratedFailure(progress.actionName.Narrow(), static_cast<std::uint32_t>(progress.result)) ? 0
                                                                                                        : kProgressStop;
}

RunOutcome RunUnattended(SetupContext& context) {
  const RunOutcome prepared = PrepareRun(context);
  if (prepared != RunOutcome::kNotRun) return prepared;
  const bool ok = context.RunActions(AnswerUnattended, &context);
  // The finish list runs whatever the main list's result, as the wizard's
  // unattended end always did.
  context.RunFinishActions();
  return ok ? RunOutcome::kSucceeded : RunOutcome::kFailed;
}
