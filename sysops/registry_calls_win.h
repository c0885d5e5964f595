// The Win32 registry calls of the registry operations, one replaceable
// pointer each, replaceable for a scope (base/scoped_call.h). Windows-only.
#pragma once

#include "base/platform.h"
#include "base/scoped_call.h"

struct RegistryCalls {
  decltype(&::RegOpenKeyExW) openKey;
  decltype(&::RegCreateKeyExW) createKey;
  decltype(&::RegSetValueExW) setValue;
  decltype(&::RegQueryValueExW) queryValue;
  decltype(&::RegDeleteValueW) deleteValue;
  decltype(&::RegDeleteKeyW) deleteKey;
  decltype(&::RegDeleteKeyExW) deleteKeyEx;
  decltype(&::RegEnumKeyExW) enumKey;
  decltype(&::RegQueryInfoKeyW) queryInfoKey;
};

// The table every registry operation calls through.
RegistryCalls& RegistryCallTable();

// Points one entry of the table at `replacement` for as long as it lives.
template <typename Call>
class ScopedRegistryCall : public ScopedCall<RegistryCalls, Call> {
 public:
  ScopedRegistryCall(Call RegistryCalls::*entry, Call replacement)
      : ScopedCall<RegistryCalls, Call>(RegistryCallTable(), entry, replacement) {}
};
