// A stand-in engine for the setup-context tests: it runs the context as the
// engine does (command line first) and writes what it saw, one line per
// step, to the file named by CONTEXT_PROBE_LOG. CONTEXT_PROBE_ACTION picks
// what follows the command line: "prepare", "lock" (the lock named by
// CONTEXT_PROBE_LOCK), "run" (prepare, main list, finish list), with
// "pause" (wait until the file CONTEXT_PROBE_GO exists; alone or after
// "prepare"), with "noadmin" added to refuse administrator rights through
// the test seam.
// The first line ends with the current folder ("cwd="). The context's
// destructor cleans up at exit, as in the engine.
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

#include "base/codepage.h"
#include "context/setup_context.h"

namespace {

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
  return (n == 0 || n >= 1024) ? std::wstring() : std::wstring(buffer, n);
}

void Log(const std::wstring& line) {
  const std::wstring path = Env(L"CONTEXT_PROBE_LOG");
  if (path.empty()) return;
  FILE* f = _wfopen(path.c_str(), L"ab");
  if (!f) return;
  const std::string text = FromWide(line, kCodePageUtf8) + "\n";
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH] = L"";
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, buffer);
  return (n == 0 || n >= MAX_PATH) ? std::wstring() : std::wstring(buffer, n);
}

std::wstring W(const WideString& s) { return s.WideOrEmpty(); }
std::wstring N(long long n) { return std::to_wstring(n); }

int g_callbacks = 0;
int CountingCallback(ProgressInfo*, void*) {
  ++g_callbacks;
  return 0;
}

WideString g_errorText, g_errorCaption;
void RecordError(const WideString& text, const WideString& caption) {
  Log(L"error text=" + W(text) + L" caption=" + W(caption));
}

int NoAdmin() { return 0; }

}  // namespace

int main() {
  SetupContext& context = SetupContext::Instance();
  const std::wstring action = Env(L"CONTEXT_PROBE_ACTION");
  if (action.find(L"noadmin") != std::wstring::npos) {
    ContextSeams seams;
    seams.isAdministrator = NoAdmin;
    seams.showError = RecordError;
    context.SetSeams(seams);
  }
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  int exitAfter = 0;
  const int parsed = context.ParseCommandLine(&exitAfter);
  Log(L"parse=" + N(parsed) + L" exit=" + N(exitAfter) + L" mode=" + N(context.launchMode()) + L" silent=" +
      N(context.silent()) + L" copy=" + N(context.isUninstallCopy()) + L" self=" + self + L" cmd=" +
      GetCommandLineW() + L" cwd=" + CurrentFolder());
  if (!parsed) return 10;
  if (exitAfter) return 0;
  // The uninstaller's copy: whether the hand-over's handles would still go
  // to a program this run starts.
  const std::wstring commandLine = GetCommandLineW();
  const std::size_t handover = commandLine.find(L"/HANDOVER=");
  if (handover != std::wstring::npos) {
    wchar_t* end = nullptr;
    const auto pipe = std::wcstoull(commandLine.c_str() + handover + 10, &end, 16);
    const auto process = (end && *end == L':') ? std::wcstoull(end + 1, nullptr, 16) : 0;
    auto inherited = [](unsigned long long value) {
      DWORD flags = 0;
      if (!GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)), &flags)) return L"closed";
      return (flags & HANDLE_FLAG_INHERIT) ? L"1" : L"0";
    };
    Log(std::wstring(L"handover pipe-inherit=") + inherited(pipe) + L" process-inherit=" + inherited(process));
  }

  if (action.find(L"prepare") == 0 || action.find(L"run") == 0) {
    const bool prepared = context.Prepare(170, L"\\PackageFiles\\SetupScript.xml");
    const InstallInfo& info = context.info();
    Log(L"prepare=" + N(prepared) + L" workdir=" + W(info.workDir) + L" code=" + W(info.productCode) + L" name=" +
        W(info.productName) + L" publisher=" + W(info.publisher) + L" version=" + VersionToText(info.version) +
        L" installdir=" + W(info.installDir));
    if (!prepared) {
      Log(L"failure=" + context.failure());
      return 1;
    }
  }
  if (action.find(L"run") == 0) {
    const bool ran = context.RunActions(CountingCallback, nullptr);
    Log(L"run=" + N(ran) + L" callbacks=" + N(g_callbacks));
    const bool finished = context.RunFinishActions();
    Log(L"finish=" + N(finished));
  }
  if (action.find(L"pause") != std::wstring::npos) {
    // Waits (at most 20 s) until the file named by CONTEXT_PROBE_GO exists.
    Log(L"paused");
    const std::wstring go = Env(L"CONTEXT_PROBE_GO");
    for (int i = 0; i < 400 && GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  }
  if (action.find(L"lock") == 0) {
    const std::string name = FromWide(Env(L"CONTEXT_PROBE_LOCK"), kCodePageAnsi);
    Log(L"lock=" + N(context.AcquireInstanceLock(name.c_str())));
  }
  return 0;
}
