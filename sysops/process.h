// Process control: starting programs (through the shell, or directly with a
// command line), finding and ending running programs by image path, file
// name or id, and whether this process acts as an administrator.
// Results: 0, a Win32 error code, or one of the engine's codes. Starting a
// program directly hands out its handles, so it is declared for Windows only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/platform.h"
#include "base/result.h"
#if SETUP_PLATFORM_WINDOWS
#include "base/win_handle.h"
#endif

// Wait without limit (INFINITE).
constexpr std::uint32_t kWaitForever = 0xFFFFFFFF;

// Opaque top-level window handle (HWND on Windows).
using WindowHandle = void*;

// Starts `file` through the shell (default verb) with `parameters` (null or
// empty passes none), hidden or shown normally, and waits `waitMs` for the
// process to end (0: no wait). 0 when the shell started it, else the error.
Result ShellRun(const WChar* file, const WChar* parameters, bool hidden, std::uint32_t waitMs);

// Ends every process whose image path equals `target` (a full path) or, for
// a bare file name, whose image file name equals it; case-insensitive. 0 also
// when nothing matched. Never this process, nor the one spared below (both
// are logged when they match): ending either would end the run halfway and
// report what it had done so far as its result.
Result KillProcessByPath(const WChar* target);

// Spares one more process from KillProcessByPath: the uninstaller that waits
// for this run's exit code. 0 spares none.
void SpareFromEnding(std::uint32_t pid);

// Ends one process: WM_CLOSE to its top-level window first, then
// termination. True when a wait saw the process end.
bool KillProcessById(std::uint32_t pid);

// True when the privilege is now held as asked.
bool EnablePrivilege(const WChar* name, bool enable);

// The first top-level window (hidden ones too) owned by the process, or null.
WindowHandle FindTopLevelWindowOfProcess(std::uint32_t pid);

// Whether this process acts as an administrator: its token passes an access
// check against a security descriptor that grants access to
// BUILTIN\Administrators only (a filtered, not elevated token does not).
// False also when the check cannot be made.
bool RunsAsAdministrator();

// Whether a process of this process's own session has one of `fileNames`
// as the file name of its image, letter case as the process list spells it.
// Processes of other sessions (other users, services) do not count, and
// neither does one whose session cannot be read.
bool IsAnyProcessRunning(std::initializer_list<const WChar*> fileNames);

// The session a process runs in (ProcessIdToSessionId); tests replace it.
using SessionOfProcessFunction = bool (*)(std::uint32_t processId, std::uint32_t* session);
SessionOfProcessFunction& SessionOfProcessCall();

#if SETUP_PLATFORM_WINDOWS
// How StartProcess starts a program (CreateProcessW).
struct ProcessStart {
  // The program file by its full path; null: the command line's first word,
  // found by the system's search order.
  const WChar* application = nullptr;
  // The program's current folder; null: this process's.
  const WChar* directory = nullptr;
  // Its first window hidden (SW_HIDE); otherwise as the program decides.
  bool hidden = false;
  // It gets the inheritable handles of this process.
  bool inheritHandles = false;
  // Its first thread waits for ResumeThread.
  bool suspended = false;
  // A console program gets no console window.
  bool noConsoleWindow = false;
  // Where its standard output and error go (an inheritable handle, with
  // inheritHandles); its standard input is this process's. Null: the
  // program's own.
  HANDLE output = nullptr;
  // With inheritHandles: only these handles (each inheritable) go to the
  // program, not every inheritable handle this process holds. Empty: all.
  const HANDLE* inheritOnly = nullptr;
  std::size_t inheritOnlyCount = 0;
  // The program runs as this process's user without administrator rights:
  // the Administrators group only denies access, every privilege but
  // change-notify is dropped, the integrity level is medium, and what it
  // creates belongs to the user. Nothing starts when such a token cannot
  // be made.
  bool unelevated = false;
};

// A started program: its process and its first thread. Letting the owner go
// closes the handles; the program runs on.
struct StartedProcess {
  UniqueKernelHandle process;
  UniqueKernelHandle thread;
};

// Starts the program with `commandLine` (as the program sees it, its own
// name first). 0, or the error of the start.
Result StartProcess(const ProcessStart& how, const WStr& commandLine, StartedProcess* started);

// The primary token a program started `unelevated` runs with (see
// ProcessStart): made afresh on every call.
Result MakeUnelevatedToken(UniqueKernelHandle* token);

// Waits up to `waitMs` for the process to end. 0 with its exit code when it
// has ended, WAIT_TIMEOUT (258) while it runs, else the error of the wait.
Result WaitForProcessEnd(HANDLE process, std::uint32_t waitMs, std::uint32_t* exitCode = nullptr);
#endif
