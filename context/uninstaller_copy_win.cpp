#include "context/uninstaller_copy.h"

#include <iterator>
#include <string>

#include "base/result.h"
#include "base/run_log.h"
#include "base/win_handle.h"
#include "context/command_line.h"
#include "sysops/files.h"
#include "sysops/platform.h"
#include "sysops/process.h"

namespace {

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

// The exit code the copy writes into the pipe; false when the pipe breaks
// before all of it came (the copy ended without reporting).
bool ReadReportedCode(HANDLE reader, std::uint32_t* code) {
  DWORD got = 0;
  std::size_t total = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(code);
  while (total < sizeof *code &&
         ReadFile(reader, bytes + total, static_cast<DWORD>(sizeof *code - total), &got, nullptr) && got > 0)
    total += got;
  return total == sizeof *code;
}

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
  if (!ReadReportedCode(reader.get(), &code)) {
    code = kExitFailure;
    WaitForProcessEnd(started.process.get(), kWaitForever, &code);
    LogParts({"the copy ended without reporting; its exit code is ", std::to_string(code)});
  }
  *exitCode = static_cast<int>(code);
  return true;
}

WStr UninstallerCopy::Make(bool elevated) {
  const WStr temp = RunFolderParent(elevated);
  const WStr self = ProgramFilePath();
  if (temp.empty() || self.empty()) return {};
  // The copy runs from a folder of its own that holds nothing else; this
  // program holds the folder until it ends (the copy holds it too).
  if (const Result made = folder_.Create(temp, kCopyFolderStem, elevated); made != kOk) {
    LogParts({L"the uninstaller's copy has no folder in ", temp}, made);
    return {};
  }
  // The copy is named as its folder.
  WStr copy = JoinParts({folder_.path(), L"\\", FileNamePart(folder_.path()), L".exe"});
  if (copy.size() >= MAX_PATH || InstallFile(self.c_str(), copy.c_str(), false) != kOk) {
    folder_.Remove();
    return {};
  }
  return copy;
}

bool UninstallerCopy::Start(const WStr& copy, const WStr& parameters, bool hidden, int* exitCode) {
  LogParts({L"uninstaller copy: ", copy});
  if (StartCopyWithHandOver(copy, parameters, hidden, exitCode)) {
    LogParts({L"the copy ended with ", std::to_wstring(*exitCode)});
    return true;
  }
  // Without the hand-over, as before: the copy runs on its own.
  *exitCode = kExitSuccess;
  return ShellRun(copy.c_str(), parameters.c_str(), hidden, 0) == kOk;
}
