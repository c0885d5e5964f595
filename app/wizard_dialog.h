// The installer's one window: a small modal dialog with a logo band, a
// message line, a progress bar and two buttons, built from template 102.
// The Install or Uninstall button starts the worker; Finish runs the finish
// list and cleans up. A silent install, and every quiet run, goes without
// it (app/run_steps.h).
#pragma once

#include <atomic>
#include <string>

#include "app/wizard_rules.h"
#include "base/platform.h"
#include "base/win_handle.h"
#include "base/wide_string.h"

class SetupContext;

// Control identifiers of template 102.
constexpr int kIdLogoFrame = 1000;
constexpr int kIdMessage = 1001;
constexpr int kIdInstall = 1002;
constexpr int kIdCancel = 1003;
constexpr int kIdUninstall = 1004;
constexpr int kIdFinish = 1005;
constexpr int kIdProgress = 1008;
constexpr int kWizardTemplate = 102;
constexpr int kAppIcon = 128;

// UI states shared with the worker thread.
constexpr int kUiIdle = 0;
constexpr int kUiRunning = 1;
constexpr int kUiFinished = 2;

class WizardDialog {
 public:
  explicit WizardDialog(SetupContext& context);
  ~WizardDialog();
  WizardDialog(const WizardDialog&) = delete;
  WizardDialog& operator=(const WizardDialog&) = delete;

  // Creates the dialog and runs its message loop until it is closed or the
  // thread receives WM_QUIT; waits for the worker before returning.
  void DoModal();

  HWND hwnd() const { return hwnd_; }
  SetupContext& context() { return context_; }
  RunOutcome outcome() const { return outcome_.load(); }

  // Shared with the worker thread.
  std::atomic<int> cancelFlag{0};
  std::atomic<int> uiState{kUiIdle};

  // Worker side: the run's result.
  void SetOutcome(RunOutcome outcome) { outcome_.store(outcome); }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  BOOL OnInitDialog();
  // The steps before the welcome page shows. Each gives kNotRun to go on,
  // or the outcome the wizard ends with.
  RunOutcome Prepared();                  // preparation and the instance lock
  RunOutcome AskAboutInstalledVersion(int verdict);  // the same or a newer version installed
  bool ShowWelcome();                     // the texts; false when the script lacks one
  void OnInstall();
  void OnCancelButton();
  void OnFinish();
  bool OnClose();
  void OnPaint();
  // Starts writing the rest of the package (held back until the window has
  // painted: a timer's message comes only when no painting is left).
  void StartRest();
  bool PreTranslateMessage(MSG* msg);
  void Close();  // ends the dialog, as Cancel does
  bool Lookup(const wchar_t* key, WideString& out);
  void SetText(int id, const WideString& text);
  void StartWorker();
  void WaitForWorker();

  SetupContext& context_;
  HWND hwnd_ = nullptr;
  HICON icon_ = nullptr;
  bool ended_ = false;
  UniqueKernelHandle worker_;
  std::atomic<RunOutcome> outcome_{RunOutcome::kNotRun};
};

// The worker thread's procedure: runs the main list with the progress
// callback and shows the result; in a silent run also the finish list and
// the clean-up. 1 success, 0 failure, -1 cancelled.
int WorkerMain(WizardDialog* dialog);
