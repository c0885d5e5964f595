// The portable half of the registry operations: every argument check, the
// key path's levels, the walk that deletes a key tree, reading a string into
// the caller's buffer, the uninstall entry's key and the registry editor's
// command line. The platform's half (registry_win.cpp, registry_host.cpp)
// does one system call's work per function.
#include <cstring>
#include <iterator>

#include "sysops/platform.h"
#include "sysops/process.h"
#include "base/run_log.h"
#include "sysops/registry.h"

namespace {

constexpr std::size_t kChildPathChars = 1024;
constexpr std::uint32_t kReadBufferBytes = 8192;
constexpr std::uint32_t kDisplayVersionChars = 128;
constexpr std::uint32_t kRegistrationWaitMs = 5000;

bool Empty(const WChar* p) { return !p || !*p; }

}  // namespace

std::uint32_t RegistryAccessMask(bool forWriting, bool key64) {
  std::uint32_t mask = forWriting ? kKeyAllAccess : kKeyRead;
  if (IsNativeOs64()) mask |= key64 ? kKeyView64 : kKeyView32;
  return mask;
}

Result SetRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, std::uint32_t type,
                        const void* data, std::uint32_t byteCount, bool key64) {
  const WStr path = subKey ? subKey : WS("");
  if (!path.empty() && path[0] == WChar('\\')) return kErrNotAdmin;
  // Each prefix ending before a backslash, then the whole path.
  for (std::size_t i = path.find(WChar('\\')); i != WStr::npos; i = path.find(WChar('\\'), i + 1)) {
    if (Result r = MakeRegistryKeyIfMissing(root, path.substr(0, i), key64); r != kOk) return r;
  }
  if (Result r = MakeRegistryKeyIfMissing(root, path, key64); r != kOk) return r;
  return WriteRegistryValue(root, path, valueName, type, data, byteCount, key64);
}

Result SetRegistryString(const RegistryValueRef* ref, const WChar* text) {
  if (!ref || !text) return kErrInvalidArg;
  const std::size_t length = WStrView(text).size();
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), kRegSz, text,
                          static_cast<std::uint32_t>(length * sizeof(WChar)), ref->key64);
}

Result SetRegistryDword(const RegistryValueRef* ref, std::uint32_t value) {
  if (!ref) return kErrInvalidArg;
  const std::uint32_t data = value;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), kRegDword, &data, sizeof data,
                          ref->key64);
}

Result SetRegistryBinary(const RegistryValueRef* ref, const void* bytes, std::uint32_t byteCount) {
  if (!ref) return kErrInvalidArg;
  if (byteCount == 0) bytes = nullptr;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), kRegBinary, bytes,
                          bytes ? byteCount : 0, ref->key64);
}

Result DeleteRegistryValue(const RegistryValueRef* ref) {
  if (!ref || ref->valueName.empty()) return kErrInvalidArg;
  return RemoveRegistryValue(ref->root, ref->subKey, ref->valueName, ref->key64);
}

Result DeleteRegistryKeyTree(RegistryRoot root, const WChar* subKey, bool key64) {
  if (Empty(subKey)) return kErrInvalidArg;
  if (DeleteRegistryKey(root, subKey, key64) == kOk) return kOk;
  // The sub-keys first, one at a time; the first that stays ends the walk.
  const WStr path(subKey);
  WStr name;
  Result listed = FirstRegistrySubKey(root, path, key64, &name);
  if (listed != kOk && listed != kErrNotFound) return listed;  // the key cannot be opened
  while (listed == kOk) {
    const WStr child = path + WChar('\\') + name;
    if (child.size() >= kChildPathChars) {  // would not fit; the key then stays
      LogParts({WS("registry key stays, its path is too long: "), child}, kErrFilenameTooLong);
      break;
    }
    if (DeleteRegistryKeyTree(root, child.c_str(), key64) != kOk) break;
    listed = FirstRegistrySubKey(root, path, key64, &name);
  }
  const Result deleted = DeleteRegistryKey(root, subKey, key64);
  // The innermost key that stayed is named first, then each above it.
  if (deleted != kOk) LogParts({WS("registry key stays: "), path}, deleted);
  return deleted;
}

Result DeleteRegistryKeyIfEmpty(RegistryRoot root, const WChar* subKey, bool key64, bool* kept) {
  *kept = false;
  if (Empty(subKey)) return kErrInvalidArg;
  std::uint32_t subKeys = 0, values = 0;
  const Result counted = CountRegistryKeyContents(root, WStr(subKey), key64, &subKeys, &values);
  if (counted != kOk) return counted;
  if (subKeys || values) {
    *kept = true;
    return kOk;
  }
  return DeleteRegistryKey(root, subKey, key64);
}

Result ReadRegistryString(const RegistryValueRef* ref, WChar* buffer, std::uint32_t* count) {
  if (!ref || !count) return kErrInvalidArg;
  WStr data(kReadBufferBytes / sizeof(WChar), WChar(0));
  std::uint32_t bytes = kReadBufferBytes;
  const Result code =
      QueryRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), &data[0], &bytes, ref->key64);
  if (code != kOk) return code;
  const std::uint32_t needed = bytes ? bytes / 2 + 1 : 0;
  if (!buffer) {
    *count = needed;
    return kOk;
  }
  if (*count < needed) {
    *count = needed;
    return kErrBufferTooSmall;
  }
  std::memset(buffer, 0, *count * sizeof(WChar));
  std::memcpy(buffer, data.data(), bytes);
  *count = needed;
  return kOk;
}

Result ReadUninstallDisplayVersion(const WChar* productKey, FourPartVersion* version) {
  if (Empty(productKey) || !version) return kErrInvalidArg;
  RegistryValueRef ref;
  ref.root = RegistryRoot::kLocalMachine;
  ref.subKey = WStr(std::begin(kUninstallKeyPrefix), std::end(kUninstallKeyPrefix) - 1) + productKey;
  if (ref.subKey.size() >= kMaxPath) return kErrFilenameTooLong;  // never cut into another product's key
  ref.valueName = WStr(std::begin(kDisplayVersionValue), std::end(kDisplayVersionValue) - 1);
  ref.key64 = false;
  WChar text[kDisplayVersionChars] = {};
  std::uint32_t count = kDisplayVersionChars;
  const Result code = ReadRegistryString(&ref, text, &count);
  if (code != kOk) return code;
  text[kDisplayVersionChars - 1] = WChar(0);
  FourPartVersion parsed;
  if (ParseVersionText(text, &parsed) == 0) {
    *version = parsed;
  } else {
    *version = FourPartVersion{};
  }
  return kOk;
}

Result ImportRegFile(const WChar* path, bool native64) {
  if (Empty(path)) return kErrInvalidArg;
  WStr program = WindowsDirectory();
  program += (IsNativeOs64() && !native64) ? WS("\\SysWOW64\\regedit.exe") : WS("\\regedit.exe");
  // The path is quoted so that a blank in it cannot split it into two
  // arguments (the editor would import nothing and still end normally); a
  // path the script already quoted is passed as written.
  const WStr file(path);
  const WStr parameters = WS(" /s ") + (file.front() == WChar('"') ? file : WS("\"") + file + WS("\""));
  if (parameters.size() >= kMaxPath) return kErrFilenameTooLong;
  return ShellRun(program.c_str(), parameters.c_str(), true, kWaitForever);
}

Result RegisterComServer(const WChar* path, bool is64) {
  if (Empty(path)) return kErrInvalidArg;
  // A 64-bit process sees the system as a 32-bit engine under WOW64 does.
  const bool system64 = sizeof(void*) == 8 || IsRunningUnderWow64();
  WStr command;
  const Result built = ComRegistrationCommand(WStr(path), system64, is64, WindowsDirectory(), &command);
  if (built != kOk) return built;
  return RunHiddenCommand(command, kRegistrationWaitMs);
}
