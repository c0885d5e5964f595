// The program's runtime: a reference-counted initialisation that opens (or
// creates) a private kernel-object namespace for the process, the naming
// rule for named objects, and mutexes that every integrity level can open.
// The installer uses it for its single-instance mutex. Its state lives in
// the process's own memory: it creates no named object of its own, so no
// other user can make this process wait on one or read a record from one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

// The process's namespace: the module its functions came from, the
// boundary descriptor and the namespace handle, and their names. The handle
// fields are pointer-sized: in the 32-bit engine the record is 532 bytes.
struct NamespaceRecord {
  std::uintptr_t kernel32;   // module through which the namespace functions were resolved
  std::uintptr_t boundary;   // boundary descriptor (0 = none)
  std::uintptr_t ns;         // private namespace (0 = none)
  char boundaryName[260];
  char alias[260];
};
static_assert(sizeof(void*) != 4 || sizeof(NamespaceRecord) == 532, "record layout of the 32-bit engine");

extern const char kRuntimeGuid[];            // "D1F14A9F-D7A0-4a22-9EE9-19DC2078C280"
extern const char kNamespaceAlias[];         // "NAMESPACE_" + GUID
extern const char kBoundaryName[];           // "BOUNDARY_" + GUID

// The groups the namespace boundary holds. A process can create or open the
// namespace only when its token holds each of them enabled: with
// Administrators among them, only an elevated process can create it first.
extern const WELL_KNOWN_SID_TYPE kNamespaceBoundarySids[];
extern const std::size_t kNamespaceBoundarySidCount;

int AcquireRuntime();
// 0, or -1 when no reference was held.
int ReleaseRuntime();
// The number of references held.
int RuntimeReferenceCount();

// The namespace object admits SYSTEM and Administrators only
// ("D:P(A;;GA;;;SY)(A;;GA;;;BA)").
const wchar_t* NamespaceSecurityText();

// Opens or creates the namespace once per process (later calls answer from
// memory; a failed attempt is tried again) and copies its record to `out`.
Result OpenOrCreateNamespace(NamespaceRecord* out);
Result CloseNamespace();

// prefix + kind + name into out (size characters, truncated explicitly). The
// prefix is the namespace alias on Vista and later, "Global" before -- and
// also wherever the private namespace cannot be opened or created, so that a
// named object still has a system-wide name.
Result BuildObjectName(const char* kind, const char* name, char* out, std::size_t size);
Result MutexName(const char* name, char* out, std::size_t size);
Result EventName(const char* name, char* out, std::size_t size);
Result SharedMemoryName(const char* name, char* out, std::size_t size);

// Fills a security descriptor whose DACL grants GENERIC_ALL to Everyone (and
// ALL APPLICATION PACKAGES where the system knows it). The ACL comes from
// the process heap; the caller frees it with HeapFree. 1 on success.
int MakeOpenSecurity(SECURITY_DESCRIPTOR* descriptor, PACL* acl);
// Gives a kernel object the low mandatory integrity label. 1 when set.
int SetLowIntegrityLabel(HANDLE handle);

Result CreateNamedMutex(const char* name, HANDLE* handle);
Result OpenNamedMutex(const char* name, HANDLE* handle);
Result ReleaseMutexHandle(HANDLE handle);
Result CloseObjectHandle(HANDLE handle);
Result WaitForObject(HANDLE handle, std::uint32_t milliseconds);
