// Where the certificate actions' store names lead (compared ignoring the
// case of ASCII letters): "ROOT", "TRUST" and "CA" are the local machine's
// stores of those names; empty is the current user's "MY", and any other
// name a store of the current user, made when it does not exist yet. The
// engine opens stores by this rule, and the authoring check warns by it.
#pragma once

#include <cstddef>

// The machine store `name` leads to, in its canonical spelling ("ROOT",
// "TRUST" or "CA"), or null when it leads to the current user's stores.
// `Char` is char or a wide character type.
template <typename Char>
const char* MachineStoreName(const Char* name) {
  static constexpr const char* kMachineStores[] = {"ROOT", "TRUST", "CA"};
  if (!name) return nullptr;
  for (const char* store : kMachineStores) {
    std::size_t i = 0;
    while (store[i] && name[i] &&
           (name[i] >= 'a' && name[i] <= 'z' ? name[i] - ('a' - 'A') : name[i]) == static_cast<Char>(store[i]))
      ++i;
    if (!store[i] && !name[i]) return store;
  }
  return nullptr;
}
