// The call through which the Firefox step sets the access lists of the NSS
// tools' folder and files (see NssToolReaders in firefox_win.cpp). Tests
// replace it: Wine keeps no access list on a file (it answers one made
// from the file's mode bits), so a test records what the step sets.
#pragma once

#include "base/platform.h"  // windows.h first

#include <aclapi.h>

struct ToolAccessCalls {
  decltype(&::SetNamedSecurityInfoW) setNamedSecurity;
};

// The table the step calls through.
ToolAccessCalls& ToolAccessCallTable();
