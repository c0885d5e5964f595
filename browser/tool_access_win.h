// The calls through which the Firefox step reads and writes the access list
// of the NSS tools' folder and files (see LetNssToolsRead in
// firefox_win.cpp). Tests replace them: Wine keeps no access list on a file
// (it answers one made from the file's mode bits), so a test reads there
// what the step wrote.
#pragma once

#include "base/platform.h"  // windows.h first

#include <aclapi.h>

struct ToolAccessCalls {
  decltype(&::GetSecurityInfo) getSecurity;
  decltype(&::SetKernelObjectSecurity) setSecurity;
};

// The table the step calls through.
ToolAccessCalls& ToolAccessCallTable();
