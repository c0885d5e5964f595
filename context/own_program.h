// This program on the machine while it runs: its own file, held open so
// that nobody replaces it; for an uninstall in place, the file's move out of
// the install folder into a fresh folder of its own (undone when the
// uninstall does not run to its end); for the uninstaller's copy, the folder
// it runs from; the file's deletion once the run is over; and the product's
// single-instance lock.
// Windows-only.
#pragma once

#include "base/platform.h"
#include "base/win_handle.h"
#include "context/fresh_folder.h"
#include "context/moved_aside.h"

class OwnProgram {
 public:
  // Opens the program's own file without write or delete sharing: while the
  // run lasts nobody can replace, rename or write it, so copies made from
  // its path are this program.
  void Hold();
  // Lets the file go: it is to be moved or deleted, and the run makes no
  // more copies from its path.
  void LetGo() { image_.reset(); }
  // The uninstaller's copy holds the folder it runs from (one of this
  // engine's, by its name).
  void HoldCopyFolder();

  // Moves the file into a fresh folder of its own, so that the uninstall
  // can remove the install folder (and the deletion takes the file from
  // there). When it cannot, the file stays where it is, held again.
  void MoveAside(bool elevated);
  bool movedAside() const { return aside_.moved(); }
  // Puts the file back where it was.
  void Restore() { aside_.Restore(); }
  // Whether the uninstall's main list ran to its end: neither stopped nor
  // failed. Only then does an uninstall in place delete its program.
  void NoteUninstallEnd(bool ranToEnd) { uninstallRanToEnd_ = ranToEnd; }
  bool uninstallRanToEnd() const { return uninstallRanToEnd_; }

  // Deletes the file (where it was moved to) once this process has ended,
  // and for `isCopy` or a moved file the folder of its own and then that
  // folder's marker. 1 when the deletion started or was left to the next
  // restart; 0 when neither could be asked for.
  int ScheduleDeletion(bool isCopy);
  bool deletionStarted() const { return deletionStarted_; }

  // Takes the named mutex `name` of the product, unless another instance
  // holds it. True when this run now holds it.
  bool TakeInstanceLock(const char* name);
  void ReleaseInstanceLock() { instanceLock_.reset(); }
  bool holdsInstanceLock() const { return static_cast<bool>(instanceLock_); }

 private:
  UniqueKernelHandle image_;
  // The folder the file runs from or was moved into: made and held by the
  // uninstaller's copy's run or the uninstall in place, held until the
  // deletion lets it go.
  OwnedFolder folder_;
  MovedAside aside_{L"this program"};
  bool uninstallRanToEnd_ = false;
  bool deletionStarted_ = false;
  UniqueKernelHandle instanceLock_;
};
