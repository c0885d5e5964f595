/*
 * Gives the process one reference-counted runtime: the first AcquireRuntime loads kernel32, looks
 * up GetTickCount64 and opens or creates a private object namespace, and the last ReleaseRuntime
 * undoes these steps. The namespace's names and handles sit in one NamespaceRecord inside
 * g_runtime, guarded by a slim lock, while the reference count has a sleeping spin lock of its
 * own. BuildObjectName and its Mutex, Event and SharedMemory wrappers prefix object names with the
 * namespace alias when one is open, else with Global. The mutex helpers create objects with an
 * open descriptor and a low-integrity label, and wrap opening, waiting, releasing and closing.
 */
#include "base/runtime.h"

#include <aclapi.h>
#include <sddl.h>
#include <versionhelpers.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/win_handle.h"

// The three names share one GUID suffix: the alias prefixes object names, and the boundary name
// and SIDs are what every process must rebuild the same way to reach the same namespace.
const char kRuntimeGuid[] = "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
const char kNamespaceAlias[] = "NAMESPACE_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
const char kBoundaryName[] = "BOUNDARY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280";
// Added to the boundary descriptor in this order, Everyone first and Administrators second.
const WELL_KNOWN_SID_TYPE kNamespaceBoundarySids[] = {WinWorldSid, WinBuiltinAdministratorsSid};
const std::size_t kNamespaceBoundarySidCount = std::size(kNamespaceBoundarySids);

namespace {

// Large enough for any SID, so CreateWellKnownSid never reports a short buffer here.
constexpr std::size_t kSidSize = SECURITY_MAX_SID_SIZE;  // 68
using SidBuffer = std::array<BYTE, kSidSize>;

// The runtime's state, one per process. The engine is one module, so the
// namespace's handles live here, in the process's own memory: no named
// object that another user could create first (and so hang this process on,
// or fill with a record of their own) stands between the process and them.
struct RuntimeState {
  // 0 while free and 1 while a SpinLock object holds it; it guards references and the kernel32 and
  // getTickCount64 pair.
  volatile LONG spinLock = 0;
  // Count of unmatched AcquireRuntime calls; only the 0 to 1 and 1 to 0 steps do setup and
  // teardown.
  LONG references = 0;
  HMODULE kernel32 = nullptr;
  // Null when kernel32 has no GetTickCount64, and after the last release.
  FARPROC getTickCount64 = nullptr;
  // Guards the record below; a slim lock of this process, never named.
  SRWLOCK namespaceLock = SRWLOCK_INIT;
  // Names and handles of the private namespace; ns and boundary are zero while nothing is open.
  NamespaceRecord record{};
} g_runtime;

class SpinLock {
 public:
  // Sleeps 10 ms between tries instead of busy-waiting, because the holder may be loading a
  // library or creating the namespace.
  SpinLock() {
    while (InterlockedCompareExchange(&g_runtime.spinLock, 1, 0) != 0) Sleep(10);
  }
  ~SpinLock() { InterlockedCompareExchange(&g_runtime.spinLock, 0, 1); }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
};

class NamespaceGuard {
 public:
  // Exclusive even for readers, so a caller copying the record never sees half-written names or
  // handles.
  NamespaceGuard() { AcquireSRWLockExclusive(&g_runtime.namespaceLock); }
  ~NamespaceGuard() { ReleaseSRWLockExclusive(&g_runtime.namespaceLock); }
  NamespaceGuard(const NamespaceGuard&) = delete;
  NamespaceGuard& operator=(const NamespaceGuard&) = delete;
};

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  // A null module and a missing export both give a null pointer, which callers read as an
  // unsupported system; the cast passes through void* to turn FARPROC into the wanted signature.
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// A failed call whose thread error is somehow 0 must still fail.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error ? error : fallback;
}

bool BuildWorldSid(SidBuffer& sid) {
  DWORD size = static_cast<DWORD>(sid.size());
  return CreateWellKnownSid(WinWorldSid, nullptr, sid.data(), &size) != FALSE;
}

// ALL APPLICATION PACKAGES; systems before Windows 8 do not know it.
bool BuildAnyPackageSid(SidBuffer& sid) {
  DWORD size = static_cast<DWORD>(sid.size());
  return CreateWellKnownSid(WinBuiltinAnyPackageSid, nullptr, sid.data(), &size) != FALSE;
}

// Security attributes made by MakeOpenSecurity, freed with the object.
class OpenSecurity {
 public:
  OpenSecurity() {
    PACL acl = nullptr;
    // MakeOpenSecurity returns 1 only once the DACL is set, and it may allocate the list before
    // failing, so acl_ takes ownership on either outcome.
    ok_ = MakeOpenSecurity(&descriptor_, &acl) == 1;
    acl_.reset(acl);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
  }
  OpenSecurity(const OpenSecurity&) = delete;
  OpenSecurity& operator=(const OpenSecurity&) = delete;
  // Null after a failed build, so CreateMutexA then uses the default security instead of a
  // half-built descriptor.
  SECURITY_ATTRIBUTES* get() { return ok_ ? &attributes_ : nullptr; }

 private:
  SECURITY_DESCRIPTOR descriptor_{};
  UniqueHeapMemory acl_;  // the descriptor's list
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

using CreateBoundaryDescriptorFn = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using DeleteBoundaryDescriptorFn = VOID(WINAPI*)(HANDLE);
using AddSidToBoundaryDescriptorFn = BOOL(WINAPI*)(HANDLE*, PSID);
using CreatePrivateNamespaceFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCSTR);
using OpenPrivateNamespaceFn = HANDLE(WINAPI*)(LPVOID, LPCSTR);
using ClosePrivateNamespaceFn = BOOLEAN(WINAPI*)(HANDLE, ULONG);

// Opens the private namespace, or creates it. The boundary descriptor is
// made with the wide entry point: its narrow twin is only an aborting stub
// on some systems, and the name is plain ASCII either way.
DWORD CreateNamespace(NamespaceRecord& record) {
  // The package SID is built before the early return; where the system lacks it, the boundary
  // simply has no such entry.
  SidBuffer anyPackage{};
  const bool havePackageSid = BuildAnyPackageSid(anyPackage);
  // Both handles present means the namespace is already open, and nothing is redone.
  if (record.ns != 0 && record.boundary != 0) return ERROR_SUCCESS;

  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // Stored so CloseNamespace looks up its close calls in the same module.
  record.kernel32 = reinterpret_cast<std::uintptr_t>(kernel32);
  auto createBoundary = Resolve<CreateBoundaryDescriptorFn>(kernel32, "CreateBoundaryDescriptorW");
  auto deleteBoundary = Resolve<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor");
  auto addSid = Resolve<AddSidToBoundaryDescriptorFn>(kernel32, "AddSIDToBoundaryDescriptor");
  auto createNamespace = Resolve<CreatePrivateNamespaceFn>(kernel32, "CreatePrivateNamespaceA");
  auto openNamespace = Resolve<OpenPrivateNamespaceFn>(kernel32, "OpenPrivateNamespaceA");
  // Any missing export means the namespace calls are unavailable, so the record keeps no handles.
  if (!createBoundary || !deleteBoundary || !addSid || !createNamespace || !openNamespace)
    return ERROR_PROC_NOT_FOUND;  // before Vista

  wchar_t boundaryName[260];
  // The -1 length converts through the terminator; the boundary name is the fixed constant, well
  // under 260 characters.
  MultiByteToWideChar(CP_ACP, 0, record.boundaryName, -1, boundaryName, 260);
  HANDLE boundary = createBoundary(boundaryName, 0);
  DWORD error = boundary ? ERROR_SUCCESS : LastErrorOr(ERROR_NOT_SUPPORTED);
  // The first failing step ends the loop, and its error is kept for the cleanup below.
  for (std::size_t i = 0; boundary && error == ERROR_SUCCESS && i < kNamespaceBoundarySidCount; ++i) {
    SidBuffer sid{};
    DWORD size = static_cast<DWORD>(sid.size());
    if (!CreateWellKnownSid(kNamespaceBoundarySids[i], nullptr, sid.data(), &size) || !addSid(&boundary, sid.data()))
      error = LastErrorOr(ERROR_INVALID_SID);
  }
  if (boundary && error == ERROR_SUCCESS && havePackageSid && !addSid(&boundary, anyPackage.data()))
    error = LastErrorOr(ERROR_INVALID_SID);
  if (boundary && error == ERROR_SUCCESS) {
    record.boundary = reinterpret_cast<std::uintptr_t>(boundary);
    // Opening comes first, so a process joins a namespace another one already created; creation
    // runs only when opening fails.
    if (HANDLE opened = openNamespace(boundary, record.alias)) {
      record.ns = reinterpret_cast<std::uintptr_t>(opened);
    } else {
      // The namespace object itself admits SYSTEM and Administrators only:
      // the boundary already asks for an elevated token, and its own list
      // must not hand the namespace to everyone who passes it.
      UniqueLocalMemory descriptor;
      SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
      if (ConvertStringSecurityDescriptorToSecurityDescriptorW(NamespaceSecurityText(), SDDL_REVISION_1,
                                                               descriptor.put(), nullptr)) {
        security.lpSecurityDescriptor = descriptor.get();
        HANDLE created = createNamespace(&security, boundary, record.alias);
        if (created) {
          record.ns = reinterpret_cast<std::uintptr_t>(created);
        } else {
          error = LastErrorOr(ERROR_NOT_SUPPORTED);
        }
      } else {
        error = LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
      }
    }
  }
  // On any failure the boundary is deleted and zeroed, so the record never keeps a boundary
  // without a namespace.
  if (error != ERROR_SUCCESS && boundary) {
    deleteBoundary(boundary);
    record.boundary = 0;
  }
  return error;
}

}  // namespace

// SDDL for a protected DACL that grants GENERIC_ALL to LocalSystem (SY) and built-in
// Administrators (BA), and to no other account.
const wchar_t* NamespaceSecurityText() { return L"D:P(A;;GA;;;SY)(A;;GA;;;BA)"; }

int AcquireRuntime() {
  SpinLock lock;
  // The namespace outcome is not part of the return value: when creation fails, ns stays zero,
  // BuildObjectName later tries again and otherwise falls back to Global.
  if (g_runtime.references == 0) {
    g_runtime.kernel32 = LoadLibraryA("Kernel32.dll");
    g_runtime.getTickCount64 = g_runtime.kernel32 ? GetProcAddress(g_runtime.kernel32, "GetTickCount64") : nullptr;
    // Called under the spin lock; these two functions are the only ones that hold both locks, and
    // they take the spin lock first.
    OpenOrCreateNamespace(nullptr);
  }
  ++g_runtime.references;
  return 0;
}

int ReleaseRuntime() {
  SpinLock lock;
  // A release without a matching acquire returns -1 and changes nothing.
  if (g_runtime.references == 0) return -1;
  if (--g_runtime.references == 0) {
    g_runtime.getTickCount64 = nullptr;
    if (g_runtime.kernel32) FreeLibrary(g_runtime.kernel32);
    g_runtime.kernel32 = nullptr;
    // After this, a later BuildObjectName call recreates the namespace on demand.
    CloseNamespace();
  }
  return 0;
}

int RuntimeReferenceCount() {
  SpinLock lock;
  return g_runtime.references;
}

Result OpenOrCreateNamespace(NamespaceRecord* out) {
  NamespaceGuard guard;
  NamespaceRecord& record = g_runtime.record;
  DWORD result = ERROR_SUCCESS;
  if (record.ns == 0) {
    // Both names are refilled before each attempt, and snprintf cuts them at the record's buffer
    // sizes.
    std::snprintf(record.boundaryName, sizeof record.boundaryName, "%s", kBoundaryName);
    std::snprintf(record.alias, sizeof record.alias, "%s", kNamespaceAlias);
    result = CreateNamespace(record);
  }
  // The whole record is copied only on success; on failure out is left as it was.
  if (result == ERROR_SUCCESS && out) std::memcpy(out, &record, sizeof *out);
  return result;
}

Result CloseNamespace() {
  NamespaceGuard guard;
  NamespaceRecord& record = g_runtime.record;
  // Uses the kernel32 recorded at creation; a record that never got that far holds zero, Resolve
  // gives null and nothing is closed.
  HMODULE kernel32 = reinterpret_cast<HMODULE>(record.kernel32);
  auto closeNamespace = Resolve<ClosePrivateNamespaceFn>(kernel32, "ClosePrivateNamespace");
  auto deleteBoundary = Resolve<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor");
  if (closeNamespace && deleteBoundary) {
    if (record.ns) closeNamespace(reinterpret_cast<HANDLE>(record.ns), 0);
    record.ns = 0;
    if (record.boundary) deleteBoundary(reinterpret_cast<HANDLE>(record.boundary));
    record.boundary = 0;
  }
  // kOk whether or not anything was open.
  return kOk;
}

Result BuildObjectName(const char* kind, const char* name, char* out, std::size_t size) {
  if (!kind || !name || !out || size == 0) return kErrInvalidArg;
  const char* prefix = "Global";
  NamespaceRecord record{};
  // Before Vista, or when the namespace cannot be opened, the prefix stays Global.
  if (IsWindowsVistaOrGreater() && OpenOrCreateNamespace(&record) == kOk && record.ns != 0) {
    // Forces a terminator into the copied alias before it is printed.
    record.alias[sizeof record.alias - 1] = '\0';
    prefix = record.alias;
  }
  // Each part is cut explicitly at the buffer's end.
  std::snprintf(out, size, "%.260s%s%s", prefix, kind, name);
  return kOk;
}

Result MutexName(const char* name, char* out, std::size_t size) { return BuildObjectName("\\Mutex", name, out, size); }
Result EventName(const char* name, char* out, std::size_t size) { return BuildObjectName("\\Event", name, out, size); }
Result SharedMemoryName(const char* name, char* out, std::size_t size) {
  return BuildObjectName("\\SHARE_MEMORY_D1F14A9F-D7A0-4a22-9EE9-19DC2078C280", name, out, size);
}

int MakeOpenSecurity(SECURITY_DESCRIPTOR* descriptor, PACL* acl) {
  // Returns 1 on success and 0 on any failure; *acl is set as soon as the list exists, so the
  // caller must free it even when a later step fails.
  if (!descriptor || !acl) return 0;
  *acl = nullptr;
  if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
  SidBuffer world{}, anyPackage{};
  if (!BuildWorldSid(world)) return 0;
  const bool havePackageSid = BuildAnyPackageSid(anyPackage);
  // An 8-byte ACL header plus 8 bytes per entry ahead of its SID: Everyone (12 bytes) and all
  // packages (16 bytes) give 12 + 16 + 24 = 52, and Everyone alone gives 12 + 16 = 28.
  DWORD size = havePackageSid ? GetLengthSid(world.data()) + GetLengthSid(anyPackage.data()) + 24
                              : GetLengthSid(world.data()) + 16;
  // Rounds up to a multiple of 4, as InitializeAcl requires; 52 and 28 already are, so they stay.
  size = (size + 3) & ~DWORD(3);
  auto* list = static_cast<PACL>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size));
  if (!list) return 0;
  *acl = list;
  if (!InitializeAcl(list, size, ACL_REVISION)) return 0;
  if (!AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, world.data())) return 0;
  if (havePackageSid && !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_ALL, anyPackage.data())) return 0;
  // The DACL grants GENERIC_ALL to Everyone and, where the system knows the SID, to all
  // application packages.
  return SetSecurityDescriptorDacl(descriptor, TRUE, list, FALSE) ? 1 : 0;
}

int SetLowIntegrityLabel(HANDLE handle) {
  using ConvertFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  // Looked up once; resolved stays false while Advapi32 is not loaded, so a later call tries
  // again.
  static ConvertFn convert = nullptr;
  static bool resolved = false;
  if (!resolved) {
    if (HMODULE advapi = GetModuleHandleW(L"Advapi32.dll")) {
      convert = Resolve<ConvertFn>(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorW");
      resolved = true;
    }
  }
  if (!convert || !handle) return 0;
  UniqueLocalMemory descriptor;
  // SDDL for a SACL holding one mandatory label: low integrity (LW) with no-write-up (NW).
  if (!convert(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1, descriptor.put(), nullptr) || !descriptor) return 0;
  int labelled = 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  if (GetSecurityDescriptorSacl(descriptor.get(), &present, &sacl, &defaulted) && present && sacl) {
    // Writes only the label part of the object's SACL, leaving owner, group and DACL untouched; 1
    // means the label was set.
    labelled = SetSecurityInfo(handle, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl) ==
                       ERROR_SUCCESS
                   ? 1
                   : 0;
  }
  return labelled;
}

Result CreateNamedMutex(const char* name, HANDLE* handle) {
  // Built first so its descriptor outlives CreateMutexA.
  OpenSecurity security;
  if (!handle) return kErrInvalidArg;
  char fullName[260] = "";
  if (name && *name) {
    // Never fall back to an unnamed mutex: it would protect nothing.
    const Result named = MutexName(name, fullName, sizeof fullName);
    if (named != kOk) return named;
  }
  // An empty or null name creates an unnamed mutex.
  HANDLE mutex = CreateMutexA(security.get(), FALSE, fullName[0] ? fullName : nullptr);
  // Read at once, before SetLowIntegrityLabel can change the thread's error.
  const DWORD error = GetLastError();
  if (mutex) SetLowIntegrityLabel(mutex);
  *handle = mutex;
  // A failure returns the system error code itself in place of a Result constant.
  if (!mutex) return error ? error : ERROR_INVALID_HANDLE;
  SetLastError(error);  // keeps ERROR_ALREADY_EXISTS visible to the caller
  return kOk;
}

Result OpenNamedMutex(const char* name, HANDLE* handle) {
  if (!name || !*name || !handle) return kErrInvalidArg;
  char fullName[260] = "";
  const Result named = MutexName(name, fullName, sizeof fullName);
  if (named != kOk) return named;
  *handle = OpenMutexA(SYNCHRONIZE, FALSE, fullName);
  return *handle ? kOk : kErrCannotOpen;
}

Result ReleaseMutexHandle(HANDLE handle) {
  if (!handle) return kErrInvalidArg;
  return ReleaseMutex(handle) ? kOk : LastErrorOr(ERROR_INVALID_HANDLE);
}

Result CloseObjectHandle(HANDLE handle) {
  if (!handle) return kErrInvalidArg;
  return CloseHandle(handle) ? kOk : LastErrorOr(ERROR_INVALID_HANDLE);
}

Result WaitForObject(HANDLE handle, std::uint32_t milliseconds) {
  if (!handle) return kErrInvalidArg;
  const DWORD wait = WaitForSingleObject(handle, milliseconds);
  // An abandoned mutex, left by an owner that ended while holding it, still passes to this thread,
  // so it counts as success; a time-out or failure gives kErrWaitFailed.
  return (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) ? kOk : kErrWaitFailed;
}
