// A file moved out of its folder while an uninstall removes that folder,
// with its undo. A running program's file cannot be deleted, but it can be
// renamed on its volume: moved aside, it no longer keeps the folder (or
// itself) for the next restart. When the uninstall does not run to its end,
// the file goes back where it was, its folders made again when the list
// removed them.
//
// Beside the moved file lies a record of where it came from
// ("<file>.origin"), written before the move: a run killed before it could
// put the file back leaves the record, and the clean-up of ended runs puts
// the file back (PutBackRecordedFiles) instead of deleting it.
#pragma once

#include "base/platform.h"
#include "sysops/moved_file.h"

class MovedAside {
 public:
  // `what` names the file in the log ("the uninstaller").
  explicit MovedAside(const wchar_t* what) : what_(what) {}
  MovedAside(const MovedAside&) = delete;
  MovedAside& operator=(const MovedAside&) = delete;

  // Moves `from` to `to`. False, logged, when it cannot (another volume, a
  // path too long, no record): the file then stays where it is.
  bool Move(const WStr& from, const WStr& to);
  // Puts the file back where it was (logged either way). A file that
  // cannot be put back stays where it is, with its record, and is never
  // deleted (Delete then keeps it).
  void Restore();
  // Deletes the file where it now is (or at the next restart), and its
  // record: nothing is left to undo. A file Restore could not put back is
  // kept instead: it is the only copy of a program somebody still needs.
  void Delete();

  bool moved() const { return file_.moved(); }
  // Where the file was, and where it is while moved.
  const WStr& from() const { return file_.from(); }
  const WStr& at() const { return file_.at(); }

 private:
  const wchar_t* what_;
  MovedFile file_;
  bool stranded_ = false;
};

// The record beside a moved file.
WStr OriginRecordPath(const WStr& movedFile);

// Puts back every file a record in `folder` names (a folder of an ended
// run, which only administrators could write in an elevated run), when
// nothing has taken its place meanwhile. True when nothing recorded is left
// to put back: the folder may go. False, logged, when a file could not be
// put back: the folder must stay.
bool PutBackRecordedFiles(const WStr& folder);
