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

// A view of a file mapping (MapViewOfFile).
struct MappedViewTraits {
  using Type = void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type view) { return view != nullptr; }
  static void Close(Type view) { UnmapViewOfFile(view); }
};
using UniqueMappedView = UniqueHandle<MappedViewTraits>;

// A FindFirstFileW search.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type search) { return search != nullptr && search != INVALID_HANDLE_VALUE; }
  static void Close(Type search) { FindClose(search); }
};
using UniqueFind = UniqueHandle<FindHandleTraits>;

// An open registry key.
struct RegistryKeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type key) { return key != nullptr; }
  static void Close(Type key) { RegCloseKey(key); }
};
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;

// A module loaded with LoadLibraryW.
struct LibraryTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type module) { return module != nullptr; }
  static void Close(Type module) { FreeLibrary(module); }
};
using UniqueLibrary = UniqueHandle<LibraryTraits>;

// Memory the system allocated for the caller to free with LocalFree
// (security descriptors, CommandLineToArgvW).
struct LocalMemoryTraits {
  using Type = void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type memory) { return memory != nullptr; }
  static void Close(Type memory) { LocalFree(memory); }
};
using UniqueLocalMemory = UniqueHandle<LocalMemoryTraits>;

// A block of the process heap (HeapAlloc on GetProcessHeap()).
struct ProcessHeapMemoryTraits {
  using Type = void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type memory) { return memory != nullptr; }
  static void Close(Type memory) { HeapFree(GetProcessHeap(), 0, memory); }
};
using UniqueHeapMemory = UniqueHandle<ProcessHeapMemoryTraits>;

// A security identifier made by AllocateAndInitializeSid.
struct SidTraits {
  using Type = PSID;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type sid) { return sid != nullptr; }
  static void Close(Type sid) { FreeSid(sid); }
};
using UniqueSid = UniqueHandle<SidTraits>;

// A GDI object (bitmap, brush, font, ...).
template <class Object>
struct GdiObjectTraits {
  using Type = Object;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type object) { return object != nullptr; }
  static void Close(Type object) { DeleteObject(object); }
};
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;

// A device context made with CreateCompatibleDC or CreateDC.
struct MemoryDcTraits {
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type dc) { return dc != nullptr; }
  static void Close(Type dc) { DeleteDC(dc); }
};
using UniqueMemoryDc = UniqueHandle<MemoryDcTraits>;
