// Where the built-in folder variables come from. On Windows the running
// system answers (shell folders, the program's own path, WOW64 facts); the
// authoring tools on any host describe a chosen target system with a table.
#pragma once

#include <cstddef>
#include <map>
#include <utility>

#include "base/platform.h"
#include "base/result.h"

// Shell folder constants (CSIDL values) the built-in variables use.
constexpr int kFolderDesktop = 0;               // CSIDL_DESKTOP
constexpr int kFolderPrograms = 2;              // CSIDL_PROGRAMS
constexpr int kFolderCommonPrograms = 23;       // CSIDL_COMMON_PROGRAMS
constexpr int kFolderCommonDesktop = 25;        // CSIDL_COMMON_DESKTOPDIRECTORY
constexpr int kFolderAppData = 26;              // CSIDL_APPDATA
constexpr int kFolderCommonAppData = 35;        // CSIDL_COMMON_APPDATA
constexpr int kFolderWindows = 36;              // CSIDL_WINDOWS
constexpr int kFolderSystem = 37;               // CSIDL_SYSTEM
constexpr int kFolderProgramFiles = 38;         // CSIDL_PROGRAM_FILES
constexpr int kFolderSystemX86 = 41;            // CSIDL_SYSTEMX86
constexpr int kFolderProgramFilesX86 = 42;      // CSIDL_PROGRAM_FILESX86

class FolderProvider {
 public:
  virtual ~FolderProvider() = default;
  // Whether the system is a 64-bit Windows.
  virtual bool IsNativeOs64() const = 0;
  // Whether the answers come from the running system, which WOW64
  // file-system redirection of the calling thread can change.
  virtual bool FollowsRedirection() const = 0;
  // The folder of a shell folder constant (created when missing, not
  // unexpanded); 0 or the failing call's code.
  virtual Result GetFolder(int csidl, WStr& path) const = 0;
  // The full path of the running program file.
  virtual Result GetProgramPath(WStr& path) const = 0;
  // Today's local date, yyyymmdd: the install date an uninstall entry keeps.
  virtual WStr LocalDate() const = 0;
};

// yyyymmdd of a date (each part held to its digits).
inline WStr DateText(int year, int month, int day) {
  WStr text;
  const int parts[] = {year, month, day};
  const int widths[] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    int value = parts[i] < 0 ? 0 : parts[i];
    const std::size_t end = text.size();
    for (int w = 0; w < widths[i]; ++w, value /= 10)
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(end), static_cast<WChar>('0' + value % 10));
  }
  return text;
}

// The running Windows system: SHGetFolderPathW with CSIDL_FLAG_CREATE and
// CSIDL_FLAG_DONT_UNEXPAND, GetModuleFileNameW of the process. Host builds
// answer ERROR_NOT_SUPPORTED (50) for every folder.
class SystemFolderProvider : public FolderProvider {
 public:
  bool IsNativeOs64() const override;
  bool FollowsRedirection() const override { return true; }
  Result GetFolder(int csidl, WStr& path) const override;
  Result GetProgramPath(WStr& path) const override;
  WStr LocalDate() const override;
};

// A chosen target system, as the 32-bit engine would see it there.
struct FolderTarget {
  bool os64 = true;
  // The language the target was installed in (0, 1, 2 as the script's
  // language codes). Windows Vista and later keep the same folder paths in
  // every language; only their display names are translated.
  int language = 1;
  WStr userName = WS("User");
  WStr programPath = WS("C:\\Users\\User\\Downloads\\setup.exe");
  WStr localDate;  // yyyymmdd; empty: today's, by this computer's clock
};

// A table of folders for a target; SetFolder changes or adds one entry and
// an empty path removes it (asking for a missing folder gives 2).
class TableFolderProvider : public FolderProvider {
 public:
  explicit TableFolderProvider(const FolderTarget& target = FolderTarget());
  void SetFolder(int csidl, WStr path);
  void SetProgramPath(WStr path) { programPath_ = std::move(path); }

  bool IsNativeOs64() const override { return os64_; }
  bool FollowsRedirection() const override { return false; }
  Result GetFolder(int csidl, WStr& path) const override;
  Result GetProgramPath(WStr& path) const override;
  WStr LocalDate() const override;

 private:
  bool os64_;
  WStr localDate_;
  std::map<int, WStr> folders_;
  WStr programPath_;
};
