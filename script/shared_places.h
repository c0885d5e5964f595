// The folders no product owns: the system's own and the roots every
// product shares. An install folder an administrator chooses may not be
// one of them, and a script may not delete one whole. The places are named
// by the built-in folder variables, so the same table answers for the
// running system and for any target the authoring tools describe.
#pragma once

#include "base/platform.h"

class SetupScript;

struct SharedPlace {
  const char* variable;  // a built-in folder variable; null for a drive root
  const WChar* tail;     // appended below the variable's folder ("" for none)
  unsigned char up;      // folders above that (a profile is above its data)
  bool withBelow;        // everything below it is the system's too
  const char* what;      // how a person names it
};

// The place `path` is (or is inside of, for a place that takes what is
// below it), or null. `path` is a full path; letter case and a final
// backslash do not matter. A variable the script lacks matches nothing.
const SharedPlace* SharedPlaceOf(const SetupScript& script, WStrView path);

// The place for a person, with the folder as a script writes it:
// "Common Files ($(pf32)\Common Files)", "the Users folder ($(usercommon)\..)",
// "a drive root".
WStr SharedPlaceText(const SharedPlace& place);
