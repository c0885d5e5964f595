/*
 * Moves a file or folder and undoes the move. Move records both paths and, by default, the
 * identity IdentityOf reads at the new path. Undo compares that identity with what now lies there
 * before moving back, and a failed Undo keeps the record so it can be tried again.
 */
#include "sysops/moved_file.h"

#include "base/win_handle.h"
#include "sysops/file_steps_win.h"
#include "sysops/files.h"

FileIdentity IdentityOf(const WChar* path, bool followLinks) {
  FileIdentity identity;
  // Backup semantics let folders open as well as files; sharing every kind of access keeps this
  // probe from blocking anyone else.
  UniqueKernelHandle object(CreateFileW(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!object || !GetFileInformationByHandle(object.get(), &info)) return identity;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.known = true;
  return identity;
}

Result MovedFile::Move(const WStr& from, const WStr& to, bool noteIdentity) {
  if (moved() || from.empty() || to.empty()) return kErrInvalidArg;
  if (!FileCallTable().moveFile(from.c_str(), to.c_str(), 0)) return GetLastError();
  from_ = from;
  at_ = to;
  identity_ = noteIdentity ? IdentityOf(to.c_str(), false) : FileIdentity();
  return kOk;
}

Result MovedFile::Undo() {
  if (!moved()) return kOk;
  // When no identity was noted, or none could be read at Move, this check is skipped.
  if (identity_.known && !identity_.Same(IdentityOf(at_.c_str(), false)))
    return filesteps::StepFailed(L"move back (it is not the object moved)", at_.c_str(), from_.c_str(),
                                 ERROR_FILE_INVALID);
  const Result back = MoveIntoFolderPath(at_.c_str(), from_.c_str());
  if (back == kOk) at_.clear();
  return back;
}
