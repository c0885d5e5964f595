// Letter case of file names as Windows file systems see it: two names are
// one name when their code units are equal after the simple upper-case
// mapping of Unicode. The mapping is the same on every host, so the packer
// refuses the same pairs on Linux and on Windows.
#pragma once

#include <cstddef>

#include "base/platform.h"

// The capital of one UTF-16 code unit (the unit itself when it has none, or
// none of a single code unit; surrogates stay).
WChar UpperCaseUnit(WChar unit);

// `name` with every code unit mapped by UpperCaseUnit.
WStr UpperCaseName(WStrView name);

// The name one Windows folder files `name` under: without its final full
// stops and blanks (which Windows drops), every code unit mapped by
// UpperCaseUnit. Two names of one folder with the same key are one file
// there; a name of only full stops and blanks has the empty key.
WStr FolderNameKey(WStrView name);

// Short names. Windows gives a name that is no 8.3 name a second, short
// name in its folder (LONGFILENAME.txt also answers to LONGFI~1.TXT), and
// opens that file for either name. A folder that holds a long name and a
// name of that form is two files to a reader elsewhere and may be one on
// Windows: which one depends on the order they are made in and on the
// short names the volume chose, so no name of such a folder is safe.

// Whether Windows keeps `name` as its own short name: without its final full
// stops and blanks (which Windows drops), a base of 1 to 8 characters and at
// most one full stop, followed by 1 to 3 more, every character an ASCII
// letter of either case, a digit or one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
// Every other name is long and may be given a short name: one with a blank,
// + , ; = [ ] or a character beyond ASCII too (NTFS puts ASCII characters
// alone in the short names it makes, unless a machine-wide setting allows
// more), whatever its length.
bool IsShortName(WStrView name);

// Fed the names of one folder in order, finds the first that may be the
// short name Windows gives another one (IsShortName, with a tilde) and the
// first such other one (a name that is not IsShortName). Windows may give
// any long name a short name of any base (it derives the base from a hash
// of the long name after a few of the same base), so every long name
// counts, not only those that begin as the tilde name does.
class ShortNameTwins {
 public:
  void Add(WStrView name);
  bool Found() const { return shortName_ < count_ && longName_ < count_; }
  // Positions in the order of Add, from 0; meaningful when Found().
  std::size_t ShortName() const { return shortName_; }
  std::size_t LongName() const { return longName_; }

 private:
  std::size_t count_ = 0;
  std::size_t shortName_ = ~std::size_t(0);
  std::size_t longName_ = ~std::size_t(0);
};
