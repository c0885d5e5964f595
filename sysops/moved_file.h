// A file or folder moved on its volume, with its undo: the move and the
// move back live together, and the undo moves back only the object it
// moved (told by its identity, never by its name), so a file somebody put
// in its place meanwhile is never taken for it. Windows-only.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

// What tells one file or folder from another, whatever its name: its
// volume's serial number and its number on that volume.
struct FileIdentity {
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
  bool known = false;

  bool Same(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && index == other.index;
  }
};

// The identity of what `path` names: the object itself (a link's own) or,
// with `followLinks`, what it leads to. Unknown when it cannot be opened.
FileIdentity IdentityOf(const WChar* path, bool followLinks);

class MovedFile {
 public:
  MovedFile() = default;
  MovedFile(const MovedFile&) = delete;
  MovedFile& operator=(const MovedFile&) = delete;

  // Moves `from` to `to`, which must not exist; never across volumes (a
  // copy would be another file). 0 or the system's code. `noteIdentity`
  // false: for an undo that follows at once, in the same step, where
  // nobody can have put anything in its place (it saves opening the file).
  Result Move(const WStr& from, const WStr& to, bool noteIdentity = true);
  // Moves it back where it was, that path's folders made again where they
  // are gone, never through a link (MoveIntoFolderPath). 0 when back (or
  // nothing was moved); ERROR_FILE_INVALID when what lies where it was
  // moved to is no longer the object it moved; else the system's code. The
  // object stays where it is when the undo fails.
  Result Undo();
  // The move stays: nothing is left to undo.
  void Keep() { at_.clear(); }

  bool moved() const { return !at_.empty(); }
  // Where it was, and where it is while moved.
  const WStr& from() const { return from_; }
  const WStr& at() const { return at_; }

 private:
  WStr from_;
  WStr at_;
  FileIdentity identity_;
};
