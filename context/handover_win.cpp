// The copy's side of the hand-over: the copy reports its exit code to the
// uninstaller through an inherited pipe, moves the uninstaller's file out of
// the install folder while it uninstalls, and deletes that file once the
// uninstaller has ended.
#include "context/handover.h"

#include <string>

#include "base/run_log.h"
#include "context/command_line.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"

namespace {

HANDLE HandleOf(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

}  // namespace

void HandOver::TakeFrom(std::uint64_t pipeValue, std::uint64_t processValue) {
  if (!pipeValue || !processValue) return;
  HANDLE pipe = HandleOf(pipeValue);
  HANDLE process = HandleOf(processValue);
  // Only handles that are what they claim to be: a pipe, and a process
  // running an uninstaller other than this program.
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  if (GetFileType(pipe) != FILE_TYPE_PIPE || !QueryFullProcessImageNameW(process, 0, image, &size) ||
      !IsUninstallerFileName(WStrView(image, size)) || _wcsicmp(image, ProgramFilePath().c_str()) == 0) {
    LogLine("hand-over: refused");
    return;
  }
  // They stay with this process: a program the uninstall starts with
  // inherited handles must not be able to write the exit code or wait on
  // the uninstaller.
  SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(process, HANDLE_FLAG_INHERIT, 0);
  // A File step over the uninstaller's path must not end it: it waits for
  // this run's exit code.
  SpareFromEnding(GetProcessId(process));
  pipe_.reset(pipe);
  launcherProcess_.reset(process);
  launcherPath_.assign(image, size);
  LogParts({L"hand-over: the uninstaller ", launcherPath_, L" waits for the exit code"});
}

void HandOver::MoveLauncherAside() {
  if (launcherPath_.empty()) return;
  launcher_.Move(launcherPath_, JoinParts({FolderPart(ProgramFilePath()), L"\\", FileNamePart(launcherPath_)}));
}

bool HandOver::Finish(int exitCode, std::uint32_t waitMs) {
  if (!pipe_) return false;
  const auto code = static_cast<std::uint32_t>(exitCode);
  DWORD written = 0;
  WriteFile(pipe_.get(), &code, sizeof code, &written, nullptr);
  pipe_.reset();
  LogParts({"hand-over: exit code ", std::to_string(exitCode), " reported"});
  if (launcherProcess_ && WaitForSingleObject(launcherProcess_.get(), waitMs) != WAIT_OBJECT_0)
    LogLine("hand-over: the uninstaller did not end in time");
  launcherProcess_.reset();
  launcher_.Delete();
  return true;
}
