// The Win32 registry calls of the registry operations, one replaceable
// pointer each. The table starts as the system's functions; a caller may
// point an entry at its own function to see how the operations answer a
// failing call, and puts the system's functions back with
// ResetRegistryCalls. Windows-only.
#pragma once

#include "base/platform.h"

struct RegistryCalls {
  decltype(&::RegOpenKeyExW) openKey;
  decltype(&::RegCreateKeyExW) createKey;
  decltype(&::RegSetValueExW) setValue;
  decltype(&::RegQueryValueExW) queryValue;
  decltype(&::RegDeleteValueW) deleteValue;
  decltype(&::RegDeleteKeyW) deleteKey;
  decltype(&::RegDeleteKeyExW) deleteKeyEx;
  decltype(&::RegEnumKeyExW) enumKey;
};

// The table every registry operation calls through.
RegistryCalls& RegistryCallTable();
// Points every entry at the system's function again.
void ResetRegistryCalls();
