// A file moved out of its folder while an uninstall removes that folder,
// with its undo. A running program's file cannot be deleted, but it can be
// renamed on its volume: moved aside, it no longer keeps the folder (or
// itself) for the next restart. When the uninstall does not run to its end,
// the file goes back where it was.
#pragma once

#include "base/platform.h"

class MovedAside {
 public:
  // `what` names the file in the log ("the uninstaller").
  explicit MovedAside(const wchar_t* what) : what_(what) {}
  MovedAside(const MovedAside&) = delete;
  MovedAside& operator=(const MovedAside&) = delete;

  // Moves `from` to `to`. False, logged, when it cannot (another volume, a
  // path too long): the file then stays where it is.
  bool Move(const WStr& from, const WStr& to);
  // Puts the file back where it was (logged either way).
  void Restore();
  // Deletes the file where it now is (or at the next restart): nothing is
  // left to undo.
  void Delete();

  bool moved() const { return !at_.empty(); }
  // Where the file was, and where it is while moved.
  const WStr& from() const { return from_; }
  const WStr& at() const { return at_; }

 private:
  const wchar_t* what_;
  WStr from_;
  WStr at_;
};
