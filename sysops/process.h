// Process control: starting a program through the shell, ending running
// programs by image path, file name or id, and the two helpers they share.
// Results: 0, a Win32 error code, or one of the engine's codes.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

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
// when nothing matched.
Result KillProcessByPath(const WChar* target);

// Ends one process: WM_CLOSE to its top-level window first, then
// termination. True when a wait saw the process end.
bool KillProcessById(std::uint32_t pid);

// True when the privilege is now held as asked.
bool EnablePrivilege(const WChar* name, bool enable);

// The first top-level window (hidden ones too) owned by the process, or null.
WindowHandle FindTopLevelWindowOfProcess(std::uint32_t pid);
