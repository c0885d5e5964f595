// Where the certificate actions' store names lead (compared ignoring the
// case of ASCII letters): "ROOT", "TRUST" and "CA" are the local machine's
// stores of those names; empty is the current user's "MY", and any other
// name a store of the current user, made when it does not exist yet. The
// engine opens stores by this rule, and the authoring check warns by it.
// A certificate is named in a store by its thumbprint, the SHA-1 digest of
// its DER bytes, written as the system's tools show it.
#pragma once

#include <cstddef>
#include <cstdint>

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

constexpr std::size_t kThumbprintBytes = 20;

// Reads a thumbprint: 40 hexadecimal digits in either case, blanks anywhere
// ignored (the certificate dialogs show it in groups). False for anything
// else; `sha1` is then unspecified.
template <typename Char>
bool ParseThumbprint(const Char* text, std::uint8_t (&sha1)[kThumbprintBytes]) {
  if (!text) return false;
  std::size_t digits = 0;
  for (; *text; ++text) {
    const Char c = *text;
    if (c == ' ') continue;
    int value = -1;
    if (c >= '0' && c <= '9') value = static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') value = static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') value = static_cast<int>(c - 'A') + 10;
    if (value < 0 || digits >= 2 * kThumbprintBytes) return false;
    if (digits % 2 == 0) {
      sha1[digits / 2] = static_cast<std::uint8_t>(value << 4);
    } else {
      sha1[digits / 2] = static_cast<std::uint8_t>(sha1[digits / 2] | value);
    }
    ++digits;
  }
  return digits == 2 * kThumbprintBytes;
}
