// What the file layer's parts share (Windows-only, for sysops' own file
// operations): the path limit, one failed step's log line, objects opened
// themselves (never what a link points to), and the calls a test can make
// fail.
#pragma once

#include "base/platform.h"

#include <cstdint>
#include <string>

#include "base/result.h"
#include "base/scoped_call.h"
#include "base/win_handle.h"

// The system calls of the file operations that change what is on disk or
// tell how much room is left, one pointer each, replaceable for a scope
// (base/scoped_call.h): a test makes a copy fill the disk or a rename fail.
struct FileCalls {
  decltype(&::MoveFileExW) moveFile;
  decltype(&::CopyFileW) copyFile;
  decltype(&::DeleteFileW) deleteFile;
  decltype(&::CreateDirectoryW) createDirectory;
  decltype(&::GetDiskFreeSpaceExW) freeSpace;
};

// The table the file operations call through.
FileCalls& FileCallTable();

// Points one entry of the table at `replacement` for as long as it lives.
template <typename Call>
class ScopedFileCall : public ScopedCall<FileCalls, Call> {
 public:
  ScopedFileCall(Call FileCalls::*entry, Call replacement)
      : ScopedCall<FileCalls, Call>(FileCallTable(), entry, replacement) {}
};

namespace filesteps {

// A formatted name must fit a 260-character buffer with its NUL.
inline bool FitsPath(const std::wstring& path) { return path.size() < MAX_PATH; }

inline DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error ? error : fallback;
}

// One step of a file operation failed: logs which, with its paths and the
// system's code (as DeferUntilRestart logs its own), and gives the code.
Result StepFailed(const WChar* step, const WChar* path, const WChar* other, Result code);

// The object itself, never what a link points to, shared for reading and
// writing but not for deletion.
UniqueKernelHandle OpenItself(const std::wstring& path, DWORD access);
// The attributes of an opened object (INVALID_FILE_ATTRIBUTES when unread).
DWORD AttributesOf(HANDLE handle);
inline bool IsLinkAttributes(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether this process has left `path` for the next restart (moved away or
// deleted then): DeferUntilRestart keeps the list.
bool IsLeftForRestart(const std::wstring& path);

}  // namespace filesteps
