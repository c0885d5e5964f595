// The installed uninstaller and its copy: the copy reports its exit code to
// the uninstaller through an inherited pipe, moves the uninstaller's file
// out of the install folder while it uninstalls, and deletes that file once
// the uninstaller has ended.
#include <cstdio>
#include <iterator>
#include <utility>

#include "base/result.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "context/handover.h"
#include "context/setup_context.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"

namespace {

// How long the copy waits for the uninstaller to end after reporting.
constexpr DWORD kLauncherEndWaitMs = 60000;

// The handle's value in lower-case hexadecimal without leading zeros.
WStr HandleText(HANDLE handle) {
  std::uint64_t value = reinterpret_cast<std::uintptr_t>(handle);
  WStr text;
  do {
    text.insert(text.begin(), L"0123456789abcdef"[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

HANDLE HandleOf(std::uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)); }

}  // namespace

bool StartCopyWithHandOver(const WStr& copy, const WStr& parameters, bool hidden, int* exitCode) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
  UniqueKernelHandle reader(readEnd), writer(writeEnd);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);  // only the write end goes to the copy
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                       SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
    return false;
  UniqueKernelHandle selfForCopy(self);
  const WStr command = JoinParts({L"\"", copy, L"\" ", parameters, L" /HANDOVER=", HandleText(writer.get()), L":",
                                  HandleText(selfForCopy.get())});
  // Only these two handles go to the copy, not whatever else this process
  // holds inheritable.
  const HANDLE handOver[] = {writer.get(), selfForCopy.get()};
  ProcessStart how;
  how.application = copy.c_str();
  how.hidden = hidden;
  how.inheritHandles = true;
  how.inheritOnly = handOver;
  how.inheritOnlyCount = std::size(handOver);
  StartedProcess started;
  const Result startResult = StartProcess(how, command, &started);
  if (startResult != kOk) {
    LogParts({"the copy could not be started with the hand-over: ", ResultText(startResult)});
    return false;
  }
  // The copy holds its own handles now; with ours closed, the pipe breaks
  // when the copy ends without reporting.
  writer.reset();
  selfForCopy.reset();
  LogLine("the copy runs; waiting for its exit code");
  std::uint32_t code = 0;
  DWORD got = 0;
  std::size_t total = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&code);
  while (total < sizeof code && ReadFile(reader.get(), bytes + total, static_cast<DWORD>(sizeof code - total), &got,
                                         nullptr) &&
         got > 0)
    total += got;
  if (total == sizeof code) {
    *exitCode = static_cast<int>(code);
    return true;
  }
  std::uint32_t processCode = kExitFailure;
  WaitForProcessEnd(started.process.get(), kWaitForever, &processCode);
  LogParts({"the copy ended without reporting; its exit code is ", std::to_string(processCode)});
  *exitCode = static_cast<int>(processCode);
  return true;
}

void SetupContext::TakeHandOver(const CommandLineChoice& choice) {
  if (!choice.handoverPipe || !choice.handoverProcess) return;
  HANDLE pipe = HandleOf(choice.handoverPipe);
  HANDLE process = HandleOf(choice.handoverProcess);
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
  handOver_.Take(pipe, process, WStr(image, size));
  LogParts({L"hand-over: the uninstaller ", handOver_.launcherPath(), L" waits for the exit code"});
}

void HandOver::Take(HANDLE pipe, HANDLE launcherProcess, WStr launcherPath) {
  pipe_.reset(pipe);
  launcherProcess_.reset(launcherProcess);
  launcherPath_ = std::move(launcherPath);
}

void HandOver::MoveLauncherAside(const WStr& folder) {
  if (launcherPath_.empty()) return;
  launcher_.Move(launcherPath_, JoinParts({folder, L"\\", FileNamePart(launcherPath_)}));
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

void HandOver::Drop() {
  pipe_.reset();
  launcherProcess_.reset();
}

void SetupContext::MoveLauncherAside() {
  // Into the copy's own folder. A running program's file can be renamed on
  // its volume; across volumes it stays where it is, as without the
  // hand-over.
  handOver_.MoveLauncherAside(FolderPart(ProgramFilePath()));
}

void SetupContext::RestoreMovedFiles() {
  handOver_.RestoreLauncher();
  self_.Restore();
}

void SetupContext::FinishHandOver(int exitCode) {
  if (handOver_.Finish(exitCode, kLauncherEndWaitMs)) ScheduleSelfDelete();
}
