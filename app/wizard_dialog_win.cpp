#include "base/platform.h"  // windows.h first

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "script/wizard_strings.h"
#include "app/image_drawer.h"
#include "app/run_steps.h"
#include "app/wizard_dialog.h"
#include "base/run_log.h"
#include "context/setup_context.h"

namespace {

// The timer that starts the rest of the package once the window has painted.
constexpr UINT_PTR kRestTimer = 1;

// Template 102 without WS_VISIBLE, so the dialog shows only when told to:
// once its texts are in place, and never when preparation ends the run.
std::vector<BYTE> LoadTemplateHidden(HINSTANCE instance) {
  HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(kWizardTemplate), MAKEINTRESOURCEW(5));  // RT_DIALOG
  HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = resource ? SizeofResource(instance, resource) : 0;
  if (!bytes || size < 16) return {};
  std::vector<BYTE> copy(static_cast<const BYTE*>(bytes), static_cast<const BYTE*>(bytes) + size);
  // An extended template (version 1, signature 0xFFFF) keeps its style at offset 12.
  const bool extended = copy[0] == 1 && copy[1] == 0 && copy[2] == 0xFF && copy[3] == 0xFF;
  const std::size_t styleOffset = extended ? 12 : 0;
  DWORD style = 0;
  std::memcpy(&style, &copy[styleOffset], sizeof style);
  style &= ~static_cast<DWORD>(WS_VISIBLE);
  std::memcpy(&copy[styleOffset], &style, sizeof style);
  return copy;
}

DWORD WINAPI WorkerThread(void* dialog) { return static_cast<DWORD>(WorkerMain(static_cast<WizardDialog*>(dialog))); }

}  // namespace

WizardDialog::WizardDialog(SetupContext& context) : context_(context) {
  icon_ = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIcon));
}

WizardDialog::~WizardDialog() { WaitForWorker(); }

// Waits for the worker while still handling this thread's messages: the
// worker changes the dialog's controls, which sends messages here.
void WizardDialog::WaitForWorker() {
  if (!worker_) return;
  HANDLE thread = worker_.get();
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  worker_.reset();
}

bool WizardDialog::Lookup(const wchar_t* key, WideString& out) {
  out.Clear();
  return context_.GetLocalizedString(WideString(key), out) == 1;
}

void WizardDialog::SetText(int id, const WideString& text) { SetDlgItemTextW(hwnd_, id, text.WideOrEmpty()); }

void WizardDialog::DoModal() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  const std::vector<BYTE> dialogTemplate = LoadTemplateHidden(instance);
  if (!dialogTemplate.empty()) {
    hwnd_ = CreateDialogIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()), nullptr,
                                       Proc, reinterpret_cast<LPARAM>(this));
  }
  if (!hwnd_) {
    // Nobody saw a question, so this is no cancellation: the run failed.
    if (!ended_) {
      outcome_ = RunOutcome::kFailed;
      LogLine("failed: the wizard's window could not be created");
    }
    return;
  }
  MSG msg;
  while (!ended_ && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (PreTranslateMessage(&msg)) continue;
    if (!IsDialogMessageW(hwnd_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  WaitForWorker();
  DestroyWindow(hwnd_);
  hwnd_ = nullptr;
}

INT_PTR CALLBACK WizardDialog::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<WizardDialog*>(lParam);
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    self->hwnd_ = hwnd;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<WizardDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kIdInstall:
        case kIdUninstall: self->OnInstall(); return TRUE;
        case kIdCancel: self->OnCancelButton(); return TRUE;
        case kIdFinish: self->OnFinish(); return TRUE;
        case IDCANCEL: self->OnClose(); return TRUE;  // the system menu's close
        default: return FALSE;
      }
    case WM_CLOSE:
      return self->OnClose() ? TRUE : FALSE;
    case WM_PAINT:
      self->OnPaint();
      return TRUE;
    case WM_TIMER:
      if (wParam != kRestTimer) return FALSE;
      self->StartRest();
      return TRUE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(self->icon_);
    case WM_DPICHANGED:
      // Moved to a display of another scale: the dialog manager resizes the
      // dialog, its font and controls (FALSE lets it); the logo, drawn by
      // hand over the band, is drawn again at the band's new size.
      InvalidateRect(hwnd, nullptr, TRUE);
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL WizardDialog::OnInitDialog() {
  cancelFlag = 0;
  uiState = kUiIdle;
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  context_.HoldRestOfPackage();
  const RunOutcome ended = Prepared();
  if (ended == RunOutcome::kNotRun) {
    ShowWindow(hwnd_, SW_SHOW);
    if (!SetTimer(hwnd_, kRestTimer, USER_TIMER_MINIMUM, nullptr)) StartRest();
    // A passive run presses its own button: nobody else will.
    if (context_.passive()) PostMessageW(hwnd_, WM_COMMAND, context_.launchMode() == kModeInstall ? kIdInstall : kIdUninstall, 0);
    return TRUE;
  }
  outcome_ = ended;
  Close();
  return FALSE;
}

RunOutcome WizardDialog::Prepared() {
  int verdict = kNotInstalled;
  const RunOutcome prepared = PrepareRun(context_, &verdict);
  if (prepared == RunOutcome::kFailed || prepared == RunOutcome::kLogRefused) {
    // One box says what failed; a silent run has logged it.
    ShowFailureBox(context_);
    return prepared;
  }
  if (prepared == RunOutcome::kAnotherInstance) {
    WideString caption, text;
    if (!context_.silent() && Lookup(kInstallTitleString, caption) && Lookup(kInstanceExistsString, text))
      MessageBoxW(hwnd_, text.WideOrEmpty(), caption.WideOrEmpty(), MB_TOPMOST | MB_ICONERROR);
    return prepared;
  }
  if (const RunOutcome asked = AskAboutInstalledVersion(verdict); asked != RunOutcome::kNotRun) return asked;
  return ShowWelcome() ? RunOutcome::kNotRun : RunOutcome::kFailed;
}

RunOutcome WizardDialog::AskAboutInstalledVersion(int verdict) {
  if (context_.passive()) return RefuseUnansweredDowngrade(context_, verdict);  // nobody to ask
  if (context_.launchMode() != kModeInstall) return RunOutcome::kNotRun;
  if (VersionStepFor(verdict == kSameVersion, verdict == kNewerInstalled, false, false) != VersionStep::kAsk)
    return RunOutcome::kNotRun;
  WideString caption, text;
  if (!Lookup(kInstallTitleString, caption) ||
      !Lookup(verdict == kSameVersion ? kSameVersionString : kNewerVersionString, text))
    return RunOutcome::kFailed;
  const int answer =
      MessageBoxW(hwnd_, text.WideOrEmpty(), caption.WideOrEmpty(), MB_TOPMOST | MB_ICONINFORMATION | MB_YESNO);
  if (answer == IDYES) return RunOutcome::kNotRun;
  LogLine(verdict == kSameVersion ? "cancelled: No to the question about the same version installed"
                                  : "cancelled: No to the question about a newer version installed");
  return RunOutcome::kCancelled;
}

bool WizardDialog::ShowWelcome() {
  const bool install = context_.launchMode() == kModeInstall;
  WideString text;
  Lookup(install ? kInstallTitleString : kUninstallTitleString, text);
  SetWindowTextW(hwnd_, text.WideOrEmpty());
  Lookup(install ? kWelcomeInstallString : kWelcomeUninstallString, text);
  SetText(kIdMessage, text);
  Lookup(kInstallButtonString, text);
  SetText(kIdInstall, text);
  Lookup(kCancelButtonString, text);
  SetText(kIdCancel, text);
  Lookup(kUninstallButtonString, text);
  SetText(kIdUninstall, text);
  const bool haveFinish = Lookup(kFinishButtonString, text);
  SetText(kIdFinish, text);
  ShowWindow(GetDlgItem(hwnd_, kIdInstall), install ? SW_SHOW : SW_HIDE);
  ShowWindow(GetDlgItem(hwnd_, kIdUninstall), install ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(hwnd_, kIdCancel), SW_SHOW);
  ShowWindow(GetDlgItem(hwnd_, kIdFinish), SW_HIDE);
  SendDlgItemMessageW(hwnd_, kIdProgress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  return haveFinish;
}

void WizardDialog::StartWorker() {
  if (worker_) return;
  worker_.reset(CreateThread(nullptr, 0, WorkerThread, this, 0, nullptr));
}

void WizardDialog::StartRest() {
  KillTimer(hwnd_, kRestTimer);
  context_.StartRestOfPackage();
}

void WizardDialog::OnInstall() {
  // Here, before the worker runs: the rest starts on this thread only.
  StartRest();
  uiState = kUiRunning;
  const bool install = context_.launchMode() == kModeInstall;
  WideString tip;
  EnableWindow(GetDlgItem(hwnd_, install ? kIdInstall : kIdUninstall), FALSE);
  Lookup(install ? kInstallingTipString : kUninstallingTipString, tip);
  // A passive run can still be cancelled: it asked nobody before it began.
  EnableWindow(GetDlgItem(hwnd_, kIdCancel), context_.passive());
  EnableWindow(GetDlgItem(hwnd_, kIdFinish), FALSE);
  SetText(kIdMessage, tip);
  StartWorker();
}

void WizardDialog::OnCancelButton() {
  context_.RequestStop();
  cancelFlag = 1;
  if (uiState == kUiIdle) {
    LogLine("cancelled: Cancel on the welcome page");
    outcome_ = RunOutcome::kCancelled;
    Close();
  }
}

void WizardDialog::OnFinish() {
  uiState = kUiRunning;
  context_.RunFinishActions();
  context_.Cleanup();
  uiState = kUiFinished;
  Close();
}

bool WizardDialog::OnClose() {
  if (uiState == kUiRunning) return true;  // ignored while a run is in progress
  if (outcome_ == RunOutcome::kNotRun) {
    LogLine("cancelled: the window was closed on the welcome page");
    outcome_ = RunOutcome::kCancelled;
  }
  Close();
  return true;
}

void WizardDialog::Close() {
  ended_ = true;
  PostMessageW(hwnd_, WM_NULL, 0, 0);  // wakes the message loop
}

bool WizardDialog::PreTranslateMessage(MSG* msg) {
  if (msg->message != WM_KEYDOWN) return false;
  if (msg->wParam == VK_ESCAPE) return true;  // never closes the dialog
  if (msg->wParam == VK_RETURN) {
    HWND focus = GetFocus();
    if (focus) SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED), reinterpret_cast<LPARAM>(focus));
    return true;
  }
  return false;
}

void WizardDialog::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  if (IsIconic(hwnd_)) {
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client;
    GetClientRect(hwnd_, &client);
    const int cx = GetSystemMetrics(SM_CXICON), cy = GetSystemMetrics(SM_CYICON);
    DrawIcon(dc, (client.right - client.left - cx + 1) / 2, (client.bottom - client.top - cy + 1) / 2, icon_);
    EndPaint(hwnd_, &ps);
    return;
  }
  EndPaint(hwnd_, &ps);  // the dialog's own painting is done
  // The logo band: the hidden frame control's rectangle in client terms.
  RECT band{};
  GetWindowRect(GetDlgItem(hwnd_, kIdLogoFrame), &band);
  MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&band), 2);
  WideString logo;
  context_.GetWorkDir(logo);
  logo += WideString(kLogoPackagePath, kCodePageUtf8, kCodePageUtf8);
  if (HDC windowDc = GetDC(hwnd_)) {
    DrawPicture(windowDc, band, logo.WideOrEmpty(), 1);  // a missing logo leaves the band empty
    ReleaseDC(hwnd_, windowDc);
  }
}
