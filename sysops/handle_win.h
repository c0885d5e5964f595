// Small owners of searches, registry keys and libraries for the Windows side
// of the system operations (kernel handles: base/win_handle.h).
#pragma once

#include "base/platform.h"

// Owns a FindFirstFileW search handle.
class OwnedFind {
 public:
  explicit OwnedFind(HANDLE h) : h_(h) {}
  OwnedFind(const OwnedFind&) = delete;
  OwnedFind& operator=(const OwnedFind&) = delete;
  ~OwnedFind() {
    if (Valid()) FindClose(h_);
  }
  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

// Owns an open registry key.
class OwnedKey {
 public:
  OwnedKey() = default;
  OwnedKey(const OwnedKey&) = delete;
  OwnedKey& operator=(const OwnedKey&) = delete;
  ~OwnedKey() { Reset(); }
  HKEY* Out() {
    Reset();
    return &k_;
  }
  HKEY Get() const { return k_; }
  void Reset() {
    if (k_) RegCloseKey(k_);
    k_ = nullptr;
  }

 private:
  HKEY k_ = nullptr;
};

// Owns a module loaded with LoadLibraryW.
class OwnedLibrary {
 public:
  explicit OwnedLibrary(HMODULE m) : m_(m) {}
  OwnedLibrary(const OwnedLibrary&) = delete;
  OwnedLibrary& operator=(const OwnedLibrary&) = delete;
  ~OwnedLibrary() {
    if (m_) FreeLibrary(m_);
  }
  HMODULE Get() const { return m_; }

 private:
  HMODULE m_;
};
