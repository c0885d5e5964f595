#include "base/platform.h"  // windows.h first

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/run_log.h"
#include "sysops/file_steps_win.h"
#include "sysops/files.h"

// Every restart-time operation of the engine: registered, counted and
// logged here, and remembered so that a folder kept only by such files can
// follow them.

namespace {

std::atomic<std::uint32_t> g_restartDeferrals{0};
// The paths this process has left for the next restart (moved away or
// deleted then), so that a folder they alone keep can follow them.
std::mutex g_leftLock;
std::vector<std::wstring> g_leftForRestart;

}  // namespace

bool DeferUntilRestart(const WChar* from, const WChar* to) {
  if (!from) return false;
  if (!FileCallTable().moveFile(from, to, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    const DWORD error = GetLastError();
    LogParts({L"restart-time operation refused: ", from, to ? L" -> " : L"", to ? to : L""}, error);
    SetLastError(error);
    return false;
  }
  ++g_restartDeferrals;
  {
    std::lock_guard<std::mutex> guard(g_leftLock);
    g_leftForRestart.emplace_back(from);
  }
  LogParts({to ? L"at the next restart: move " : L"at the next restart: delete ", from, to ? L" -> " : L"",
            to ? to : L""});
  return true;
}

std::uint32_t RestartDeferralCount() { return g_restartDeferrals.load(); }

bool filesteps::IsLeftForRestart(const std::wstring& path) {
  std::lock_guard<std::mutex> guard(g_leftLock);
  for (const std::wstring& left : g_leftForRestart)
    if (_wcsicmp(left.c_str(), path.c_str()) == 0) return true;
  return false;
}
