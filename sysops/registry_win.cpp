// The Windows half of the registry operations: one registry call's work per
// function, through the replaceable table of registry_calls_win.h.
#include "base/platform.h"
#include "base/win_handle.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/registry.h"
#include "sysops/registry_calls_win.h"

// The portable half builds access masks and value types from these constants, so a mismatch stops
// the Windows build instead of passing wrong rights or types to the calls.
static_assert(kKeyAllAccess == KEY_ALL_ACCESS && kKeyRead == KEY_READ, "access rights");
static_assert(kKeyView64 == KEY_WOW64_64KEY && kKeyView32 == KEY_WOW64_32KEY, "registry views");
static_assert(kRegSz == REG_SZ && kRegBinary == REG_BINARY && kRegDword == REG_DWORD, "value types");

namespace {

// Name buffer of FirstRegistrySubKey; a longer sub-key name makes the enumeration fail, which is
// reported as kErrNotFound.
constexpr DWORD kEnumNameChars = 260;

// Aggregate initialization pairs the functions with RegistryCalls by position, so this order must
// follow the struct's members.
RegistryCalls SystemRegistryCalls() {
  return RegistryCalls{&::RegOpenKeyExW,    &::RegCreateKeyExW, &::RegSetValueExW,  &::RegQueryValueExW,
                       &::RegDeleteValueW,  &::RegDeleteKeyW,   &::RegDeleteKeyExW, &::RegEnumKeyExW,
                       &::RegQueryInfoKeyW};
}

// A value outside the enum falls through to null, which is then passed on as the root key.
HKEY KeyOf(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::kClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::kCurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::kLocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::kUsers: return HKEY_USERS;
    case RegistryRoot::kCurrentConfig: return HKEY_CURRENT_CONFIG;
  }
  return nullptr;
}

// Opens root\path with the access RegistryAccessMask gives.
LONG OpenKey(RegistryRoot root, const WChar* path, bool forWriting, bool key64, UniqueRegistryKey* key) {
  // Returns the registry call's LONG code unchanged; each caller converts it to a Result.
  return RegistryCallTable().openKey(KeyOf(root), path, 0, RegistryAccessMask(forWriting, key64), key->put());
}

}  // namespace

// Built on the first call and shared by every operation; ScopedRegistryCall replaces entries of
// this same object, so a replacement reaches all operations until its scope ends.
RegistryCalls& RegistryCallTable() {
  static RegistryCalls calls = SystemRegistryCalls();
  return calls;
}

Result MakeRegistryKeyIfMissing(RegistryRoot root, const WStr& path, bool key64) {
  UniqueRegistryKey key;
  // An existing key is used as it is; only a failed open leads to creation, which needs the
  // parent, so SetRegistryValue makes the levels in order.
  if (OpenKey(root, path.c_str(), true, key64, &key) == ERROR_SUCCESS) return kOk;
  return static_cast<Result>(RegistryCallTable().createKey(KeyOf(root), path.c_str(), 0, nullptr,
                                                           REG_OPTION_NON_VOLATILE, RegistryAccessMask(true, key64),
                                                           nullptr, key.put(), nullptr));
}

Result WriteRegistryValue(RegistryRoot root, const WStr& path, const WChar* valueName, std::uint32_t type,
                          const void* data, std::uint32_t byteCount, bool key64) {
  UniqueRegistryKey key;
  const LONG opened = OpenKey(root, path.c_str(), true, key64, &key);
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  // Data may be null with a count of 0, as SetRegistryBinary passes for an empty value.
  return static_cast<Result>(
      RegistryCallTable().setValue(key.get(), valueName, 0, type, static_cast<const BYTE*>(data), byteCount));
}

Result RemoveRegistryValue(RegistryRoot root, const WStr& path, const WStr& valueName, bool key64) {
  UniqueRegistryKey key;
  const LONG opened = OpenKey(root, path.c_str(), true, key64, &key);
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  return static_cast<Result>(RegistryCallTable().deleteValue(key.get(), valueName.c_str()));
}

Result DeleteRegistryKey(RegistryRoot root, const WChar* subKey, bool key64) {
  // Without a 64-bit OS there is no view to name; otherwise the view flag rides with
  // KEY_ALL_ACCESS, e.g. key64 false gives 0xF003F | 0x200 = 0xF023F.
  if (!IsNativeOs64()) return static_cast<Result>(RegistryCallTable().deleteKey(KeyOf(root), subKey));
  const REGSAM view = KEY_ALL_ACCESS | (key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  return static_cast<Result>(RegistryCallTable().deleteKeyEx(KeyOf(root), subKey, view, 0));
}

Result FirstRegistrySubKey(RegistryRoot root, const WStr& path, bool key64, WStr* name) {
  UniqueRegistryKey key;
  const LONG opened = OpenKey(root, path.c_str(), true, key64, &key);
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  wchar_t text[kEnumNameChars] = {};
  DWORD chars = kEnumNameChars;
  // Always index 0: DeleteRegistryKeyTree deletes the listed child before asking again, so the
  // first sub-key is the next one left. Any failure, including no more entries, becomes
  // kErrNotFound and ends that walk.
  if (RegistryCallTable().enumKey(key.get(), 0, text, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    return kErrNotFound;
  }
  // On success chars holds the name's length without its NUL, so exactly the name is copied.
  name->assign(text, chars);
  return kOk;
}

Result CountRegistryKeyContents(RegistryRoot root, const WStr& path, bool key64, std::uint32_t* subKeys,
                                std::uint32_t* values) {
  UniqueRegistryKey key;
  const LONG opened = OpenKey(root, path.c_str(), false, key64, &key);
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  DWORD keys = 0, count = 0;
  // Only the sub-key and value counts are requested; every other output is null.
  const LONG asked = RegistryCallTable().queryInfoKey(key.get(), nullptr, nullptr, nullptr, &keys, nullptr, nullptr,
                                                      &count, nullptr, nullptr, nullptr, nullptr);
  if (asked != ERROR_SUCCESS) return static_cast<Result>(asked);
  *subKeys = keys;
  *values = count;
  return kOk;
}

Result QueryRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, void* data,
                          std::uint32_t* byteCount, bool key64) {
  UniqueRegistryKey key;
  const LONG opened = OpenKey(root, subKey, false, key64, &key);
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  // A null byteCount passes no size pointer; otherwise the caller's capacity goes in, e.g. 8192
  // from ReadRegistryString.
  DWORD bytes = byteCount ? *byteCount : 0;
  const LONG code = RegistryCallTable().queryValue(key.get(), valueName, nullptr, nullptr, static_cast<BYTE*>(data),
                                                   byteCount ? &bytes : nullptr);
  // Written back whatever the code, so on ERROR_MORE_DATA the caller learns the size the value
  // needs.
  if (byteCount) *byteCount = bytes;
  return static_cast<Result>(code);
}

Result RunHiddenCommand(const WStr& command, std::uint32_t waitMs) {
  ProcessStart how;
  how.hidden = true;
  StartedProcess started;
  const Result result = StartProcess(how, command, &started);
  if (result != kOk) return result;
  // The wait's outcome is not checked: a tool still running after waitMs (5000 from
  // RegisterComServer) or failing still leaves the result 0.
  WaitForProcessEnd(started.process.get(), waitMs);
  return kOk;
}
