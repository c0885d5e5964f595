// The Win32 registry calls of the registry operations, one replaceable
// pointer each. The table starts as the system's functions; a caller may
// point an entry at its own function to see how the operations answer a
// failing call; ScopedRegistryCall puts it back when it ends. Windows-only.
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
  decltype(&::RegQueryInfoKeyW) queryInfoKey;
};

// The table every registry operation calls through.
RegistryCalls& RegistryCallTable();

// Points one entry of the table at `replacement` for as long as it lives,
// then back at what it was, however the scope is left.
template <typename Call>
class ScopedRegistryCall {
 public:
  ScopedRegistryCall(Call RegistryCalls::*entry, Call replacement)
      : entry_(entry), saved_(RegistryCallTable().*entry) {
    RegistryCallTable().*entry_ = replacement;
  }
  ~ScopedRegistryCall() { RegistryCallTable().*entry_ = saved_; }
  ScopedRegistryCall(const ScopedRegistryCall&) = delete;
  ScopedRegistryCall& operator=(const ScopedRegistryCall&) = delete;

 private:
  Call RegistryCalls::*entry_;
  Call saved_;
};
