// Small owners of Win32 handles for the Windows side of the system
// operations. Windows-only header.
#pragma once

#include "base/platform.h"

// Owns a kernel HANDLE; closes it once. Null and INVALID_HANDLE_VALUE mean
// "nothing owned".
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE h) : h_(h) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ~OwnedHandle() { Reset(); }

  HANDLE Get() const { return h_; }
  bool Valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  void Reset(HANDLE h = nullptr) {
    if (Valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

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
