// Letter case of file names as Windows file systems see it: two names are
// one name when their code units are equal after the simple upper-case
// mapping of Unicode. The mapping is the same on every host, so the packer
// refuses the same pairs on Linux and on Windows.
#pragma once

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
