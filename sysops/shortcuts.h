// Shell shortcut files, written through the system's shell-link object.
#pragma once

#include "base/platform.h"
#include "base/result.h"

// Writes <baseDir>\<subDir>\<linkName> (".lnk" appended unless the name
// already ends in it, in any case) pointing at `target`, with the target's
// folder as working folder, the normal show state, the icon of `iconPath`
// (or, when empty, of the target) at `iconIndex`, and `arguments` when not
// empty. Null and empty texts are the same. The folder is created when
// missing. Returns 0, the folder creation's error, kErrInvalidArg for a
// folder path shorter than 4 characters, or kErrBufferTooSmall when the
// folder or the link path does not fit in kMaxPath characters. A shell that
// refuses to write the file is not reported: the result is then 0.
Result CreateShellLink(const WChar* baseDir, const WChar* subDir, const WChar* linkName, const WChar* target,
                       const WChar* iconPath, int iconIndex, const WChar* arguments);

// Tells the shell that file associations and icons may have changed
// (SHCNE_ASSOCCHANGED), so new shortcuts show their icons.
void NotifyShellAssociationsChanged();
