// The one owner of Windows handles: UniqueHandle<Traits> closes what it holds
// on every path, and moves but never copies. A traits class names one kind
// of handle:
//   using Type = ...;                  the handle type
//   static Type Invalid();             the value an empty owner holds
//   static bool IsValid(Type handle);  whether the value must be closed
//   static void Close(Type handle);    lets it go
// The kinds <windows.h> declares have their aliases here; a kind whose
// header only a higher layer uses gets its alias there (sysops/handle_win.h).
// Windows-only; included by the *_win.cpp files and Windows-only headers.
#pragma once

#include <utility>

#include "base/platform.h"

template <class Traits>
class UniqueHandle {
 public:
  using Type = typename Traits::Type;

  UniqueHandle() = default;
  explicit UniqueHandle(Type handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Type get() const { return handle_; }
  explicit operator bool() const { return Traits::IsValid(handle_); }
  // Hands the handle over without closing it.
  Type release() { return std::exchange(handle_, Traits::Invalid()); }
  void reset(Type handle = Traits::Invalid()) {
    const Type old = std::exchange(handle_, handle);
    if (Traits::IsValid(old) && old != handle) Traits::Close(old);
  }
  // For out-parameters: closes what is held and hands out the slot.
  Type* put() {
    reset();
    return &handle_;
  }

 private:
  Type handle_ = Traits::Invalid();
};

// The common kind: null is empty, and one call lets the handle go.
template <class T, auto CloseFunction>
struct NullHandleTraits {
  using Type = T;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type handle) { return handle != nullptr; }
  static void Close(Type handle) { CloseFunction(handle); }
};

// Kernel objects: files, processes, threads, events, mutexes, mappings,
// pipes, tokens, snapshots. Both null and INVALID_HANDLE_VALUE are empty, as
// the creating calls answer one or the other.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;

// A FindFirstFileW search.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type search) { return search != nullptr && search != INVALID_HANDLE_VALUE; }
  static void Close(Type search) { FindClose(search); }
};
using UniqueFind = UniqueHandle<FindHandleTraits>;

inline void FreeProcessHeapMemory(void* memory) { HeapFree(GetProcessHeap(), 0, memory); }

// A view of a file mapping (MapViewOfFile).
using UniqueMappedView = UniqueHandle<NullHandleTraits<void*, UnmapViewOfFile>>;
// An open registry key.
using UniqueRegistryKey = UniqueHandle<NullHandleTraits<HKEY, RegCloseKey>>;
// A module loaded with LoadLibraryW.
using UniqueLibrary = UniqueHandle<NullHandleTraits<HMODULE, FreeLibrary>>;
// Memory the system allocated for the caller to free with LocalFree
// (security descriptors, CommandLineToArgvW).
using UniqueLocalMemory = UniqueHandle<NullHandleTraits<void*, LocalFree>>;
// A block of the process heap (HeapAlloc on GetProcessHeap()).
using UniqueHeapMemory = UniqueHandle<NullHandleTraits<void*, FreeProcessHeapMemory>>;
// A security identifier made by AllocateAndInitializeSid.
using UniqueSid = UniqueHandle<NullHandleTraits<PSID, FreeSid>>;
// A bitmap (any GDI object is let go with DeleteObject).
using UniqueBitmap = UniqueHandle<NullHandleTraits<HBITMAP, DeleteObject>>;
// A device context made with CreateCompatibleDC or CreateDC.
using UniqueMemoryDc = UniqueHandle<NullHandleTraits<HDC, DeleteDC>>;
