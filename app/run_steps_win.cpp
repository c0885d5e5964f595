#include "app/run_steps.h"

#include "actions/tolerated_failures.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "browser/firefox.h"
#include "browser/firefox_files.h"
#include "browser/firefox_step.h"
#include "context/setup_context.h"
#include "package/package_layout.h"
#include "package/package_reader.h"

namespace {

// What /? shows: the switches and the exit codes.
constexpr char kHelpText[] =
    "/S, /SILENT\tinstall without a window (an uninstall still shows its wizard)\n"
    "/QUIET, /qn, /VERYSILENT\tno window and no question at all\n"
    "/PASSIVE\tprogress only: no question, closes itself\n"
    "/UNINSTALL\tuninstall\n"
    "/LOG=path, /LOG\twrite a log to path, or to TEMP\\<product>.log\n"

    "/ALLOWDOWNGRADE\tlet an unattended run install over a newer version\n"
    "Every switch also with - for /.\n\n"
    "Exit codes: 0 done, 3010 done (restart needed), 1602 cancelled, 1603 failed, "
    "1618 another setup runs, 1622 the log cannot be opened, 1638 a newer version is installed, "
    "1639 the command line is refused";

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
  // A passive run shows its progress where a person could see it; where
  // nobody can, it runs as a quiet one.
  if (context.passive()) return !context.InteractiveStation();
  return (context.launchMode() == kModeInstall && context.silent()) || context.quiet();
}

RunOutcome RefuseUnansweredDowngrade(const SetupContext& context, int verdict) {
  if (context.launchMode() != kModeInstall ||
      VersionStepFor(verdict == kSameVersion, verdict == kNewerInstalled, true, context.allowDowngrade()) !=
          VersionStep::kRefuse)
    return RunOutcome::kNotRun;
  LogLine("refused: a newer version is installed; /ALLOWDOWNGRADE installs this one over it");
  return RunOutcome::kNewerInstalled;
}

void ShowFailureBox(const SetupContext& context) {
  // A damaged installer's text is whole as it stands: it asks for a new download.
  if (context.MayShowBox())
    MessageBoxW(nullptr,
                (context.packageDamaged() ? context.failure() : L"Setup cannot continue: " + context.failure() + L".")
                    .c_str(),
                L"Setup", MB_TOPMOST | MB_ICONERROR);
}

RunOutcome CheckBeforeRun(SetupContext& context) {
  if (context.helpAsked()) {
    // Whatever else the line asks for: the switches, in a box or the log.
    const WStr help = ToWide(kHelpText, kCodePageUtf8);
    if (context.MayShowBox()) MessageBoxW(nullptr, help.c_str(), L"Setup", MB_TOPMOST | MB_ICONINFORMATION);
    LogParts({help, L"\nhelp shown, nothing changed"});
    context.OpenDefaultLog();
    return RunOutcome::kSucceeded;
  }
  if (context.logRefused()) {
    ShowFailureBox(context);
    return RunOutcome::kLogRefused;
  }
  // Installed elsewhere than asked, the product would be where nobody
  // looks for it: the line is refused before anything changes.
  if (context.installDirAsked()) {
    LogLine("refused: this installer does not install into a folder the command line chooses "
            "(/DIR=, /D=, INSTALLDIR=); nothing was changed");
    context.OpenDefaultLog();
    return RunOutcome::kBadCommandLine;
  }
  // Under a deployment tool's service account nobody could press a button:
  // the run would wait until the tool gives up.
  // (The installed uninstaller's copy, started already, checks for itself.)
  if (context.launchMode() != kModeRelaunch && !RunsUnattended(context) && !context.InteractiveStation()) {
    LogLine("failed: no interactive desktop: use /QUIET");
    return RunOutcome::kFailed;
  }
  return RunOutcome::kNotRun;
}

RunOutcome PrepareRun(SetupContext& context, int* verdict) {
  if (!context.Prepare(kPackageResourceId, ToWide(kScriptPackagePath, kCodePageUtf8).c_str()))
    return context.logRefused() ? RunOutcome::kLogRefused : RunOutcome::kFailed;
  if (!context.AcquireInstanceLock(nullptr)) {
    LogLine("failed: another instance of this product's setup is running");
    return RunOutcome::kAnotherInstance;
  }
  VersionVerdict found = kNotInstalled;
  context.CompareInstalledVersion(&found);
  *verdict = found;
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
  int verdict = kNotInstalled;
  const RunOutcome prepared = PrepareRun(context, &verdict);
  if (prepared != RunOutcome::kNotRun) return prepared;
  if (const RunOutcome refused = RefuseUnansweredDowngrade(context, verdict); refused != RunOutcome::kNotRun)
    return refused;
  const bool ok = context.RunActions(AnswerUnattended, &context);
  // The finish list runs whatever the main list's result, as the wizard's
  // unattended end always did.
  context.RunFinishActions();
  return ok ? RunOutcome::kSucceeded : RunOutcome::kFailed;
}
