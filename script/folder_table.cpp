/*
 * Builds an in-memory table of shell folders, the program path and the install date for a chosen
 * target system, so the authoring tools can answer FolderProvider queries without a running
 * Windows. The constructor fills every folder constant from the FolderTarget at once. SetFolder
 * and SetProgramPath then change single entries. GetFolder, GetProgramPath and LocalDate only read
 * what the table holds, except that LocalDate falls back to this computer's clock.
 */
#include "script/folders.h"

#include <ctime>

TableFolderProvider::TableFolderProvider(const FolderTarget& target)
    : os64_(target.os64), localDate_(target.localDate), programPath_(target.programPath) {
  // Every per-user folder is derived from this profile path, so the user name alone decides where
  // the desktop and the roaming folders lie.
  const WStr profile = WStr(WS("C:\\Users\\")) + target.userName;
  const WStr roaming = profile + WS("\\AppData\\Roaming");
  const WStr programData = WS("C:\\ProgramData");
  // What SHGetFolderPathW gives a 32-bit process on the target: on a
  // 64-bit system CSIDL_PROGRAM_FILES answers the x86 folder, and
  // CSIDL_SYSTEM the system32 path that redirection maps to SysWOW64.
  folders_[kFolderDesktop] = profile + WS("\\Desktop");
  folders_[kFolderPrograms] = roaming + WS("\\Microsoft\\Windows\\Start Menu\\Programs");
  folders_[kFolderCommonPrograms] = programData + WS("\\Microsoft\\Windows\\Start Menu\\Programs");
  folders_[kFolderCommonDesktop] = WS("C:\\Users\\Public\\Desktop");
  folders_[kFolderAppData] = roaming;
  folders_[kFolderCommonAppData] = programData;
  folders_[kFolderWindows] = WS("C:\\Windows");
  folders_[kFolderSystem] = WS("C:\\Windows\\system32");
  // On a 32-bit target there is no separate x86 view, so both program-files constants and the x86
  // system constant answer the native folders.
  if (target.os64) {
    folders_[kFolderProgramFiles] = WS("C:\\Program Files (x86)");
    folders_[kFolderProgramFilesX86] = WS("C:\\Program Files (x86)");
    folders_[kFolderSystemX86] = WS("C:\\Windows\\SysWOW64");
  } else {
    folders_[kFolderProgramFiles] = WS("C:\\Program Files");
    folders_[kFolderProgramFilesX86] = WS("C:\\Program Files");
    folders_[kFolderSystemX86] = WS("C:\\Windows\\system32");
  }
}

// An empty path erases the entry, so a later GetFolder for that constant reports kErrFileNotFound
// instead of returning an empty folder.
void TableFolderProvider::SetFolder(int csidl, WStr path) {
  if (path.empty()) {
    folders_.erase(csidl);
  } else {
    folders_[csidl] = std::move(path);
  }
}

Result TableFolderProvider::GetFolder(int csidl, WStr& path) const {
  auto it = folders_.find(csidl);
  // A constant the table never had, or one erased by SetFolder, gives not-found; `path` is left
  // untouched in that case.
  if (it == folders_.end()) return kErrFileNotFound;
  path = it->second;
  return kOk;
}

Result TableFolderProvider::GetProgramPath(WStr& path) const {
  // SetProgramPath with an empty path makes every later call fail the same way.
  if (programPath_.empty()) return kErrFileNotFound;
  path = programPath_;
  return kOk;
}

WStr TableFolderProvider::LocalDate() const {
  // A date given in the target is returned as it stands, without any check that it has eight
  // digits.
  if (!localDate_.empty()) return localDate_;
  const std::time_t now = std::time(nullptr);
  const std::tm* local = std::localtime(&now);
  if (!local) return WS("19700101");
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted before DateText pads the parts
  // to 4, 2 and 2 digits.
  return DateText(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}
