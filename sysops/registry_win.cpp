#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/win_handle.h"
#include "sysops/platform.h"
#include "sysops/process.h"
#include "sysops/registry.h"

namespace {

constexpr DWORD kEnumNameChars = 260;
constexpr std::size_t kChildPathChars = 1024;
constexpr DWORD kReadBufferBytes = 8192;
constexpr std::uint32_t kDisplayVersionChars = 128;
constexpr DWORD kRegistrationWaitMs = 5000;

bool Empty(const wchar_t* p) { return !p || !*p; }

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

using RegDeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

}  // namespace

std::uint32_t RegistryAccessMask(bool forWriting, bool key64) {
  std::uint32_t mask = forWriting ? KEY_ALL_ACCESS : KEY_READ;
  if (IsNativeOs64()) mask |= key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  return mask;
}

Result SetRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, std::uint32_t type,
                        const void* data, std::uint32_t byteCount, bool key64) {
  const HKEY rootKey = KeyOf(root);
  const std::wstring path = subKey ? subKey : L"";
  const REGSAM mask = RegistryAccessMask(true, key64);

  // Each prefix ending before a backslash, then the whole path.
  std::vector<std::wstring> levels;
  for (std::size_t i = path.find(L'\\'); i != std::wstring::npos; i = path.find(L'\\', i + 1)) {
    if (i == 0) return kErrNotAdmin;  // a path beginning with a backslash
    levels.push_back(path.substr(0, i));
  }
  levels.push_back(path);
  for (const std::wstring& level : levels) {
    UniqueRegistryKey key;
    if (RegOpenKeyExW(rootKey, level.c_str(), 0, mask, key.put()) == ERROR_SUCCESS) continue;
    const LONG created =
        RegCreateKeyExW(rootKey, level.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, mask, nullptr, key.put(), nullptr);
    if (created != ERROR_SUCCESS) return static_cast<Result>(created);
  }

  UniqueRegistryKey key;
  LONG code = RegOpenKeyExW(rootKey, path.c_str(), 0, mask, key.put());
  if (code != ERROR_SUCCESS) return static_cast<Result>(code);
  code = RegSetValueExW(key.get(), valueName, 0, type, static_cast<const BYTE*>(data), byteCount);
  return static_cast<Result>(code);
}

Result SetRegistryString(const RegistryValueRef* ref, const WChar* text) {
  if (!ref || !text) return kErrInvalidArg;
  const std::size_t length = std::wcslen(text);
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), REG_SZ, text,
                          static_cast<std::uint32_t>(length * sizeof(wchar_t)), ref->key64);
}

Result SetRegistryDword(const RegistryValueRef* ref, std::uint32_t value) {
  if (!ref) return kErrInvalidArg;
  const DWORD data = value;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), REG_DWORD, &data, sizeof data,
                          ref->key64);
}

Result SetRegistryBinary(const RegistryValueRef* ref, const void* bytes, std::uint32_t byteCount) {
  if (!ref) return kErrInvalidArg;
  if (byteCount == 0) bytes = nullptr;
  return SetRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), REG_BINARY, bytes,
                          bytes ? byteCount : 0, ref->key64);
}

Result DeleteRegistryValue(const RegistryValueRef* ref) {
  if (!ref || ref->valueName.empty()) return kErrInvalidArg;
  UniqueRegistryKey key;
  const LONG opened = RegOpenKeyExW(KeyOf(ref->root), ref->subKey.c_str(), 0, RegistryAccessMask(true, ref->key64),
                                    key.put());
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  return static_cast<Result>(RegDeleteValueW(key.get(), ref->valueName.c_str()));
}

Result DeleteRegistryKey(RegistryRoot root, const WChar* subKey, bool key64) {
  if (!IsNativeOs64()) return static_cast<Result>(RegDeleteKeyW(KeyOf(root), subKey));
  UniqueLibrary advapi(LoadLibraryW(L"Advapi32.dll"));
  if (!advapi.get()) return GetLastError();
  auto deleteKeyEx =
      reinterpret_cast<RegDeleteKeyExFn>(reinterpret_cast<void*>(GetProcAddress(advapi.get(), "RegDeleteKeyExW")));
  if (!deleteKeyEx) return GetLastError();
  const REGSAM view = KEY_ALL_ACCESS | (key64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  return static_cast<Result>(deleteKeyEx(KeyOf(root), subKey, view, 0));
}

Result DeleteRegistryKeyTree(RegistryRoot root, const WChar* subKey, bool key64) {
  if (Empty(subKey)) return kErrInvalidArg;
  if (DeleteRegistryKey(root, subKey, key64) == kOk) return kOk;

  const HKEY rootKey = KeyOf(root);
  const REGSAM mask = RegistryAccessMask(true, key64);
  UniqueRegistryKey key;
  const LONG opened = RegOpenKeyExW(rootKey, subKey, 0, mask, key.put());
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  for (;;) {
    wchar_t name[kEnumNameChars] = {};
    DWORD nameChars = kEnumNameChars;
    if (RegEnumKeyExW(key.get(), 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring child = std::wstring(subKey) + L"\\" + name;
    if (child.size() >= kChildPathChars) break;  // would not fit; the key then stays
    if (DeleteRegistryKeyTree(root, child.c_str(), key64) != kOk) break;
    if (RegOpenKeyExW(rootKey, subKey, 0, mask, key.put()) != ERROR_SUCCESS) break;
  }
  key.reset();
  return DeleteRegistryKey(root, subKey, key64);
}

Result QueryRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, void* data,
                          std::uint32_t* byteCount, bool key64) {
  UniqueRegistryKey key;
  const LONG opened = RegOpenKeyExW(KeyOf(root), subKey, 0, RegistryAccessMask(false, key64), key.put());
  if (opened != ERROR_SUCCESS) return static_cast<Result>(opened);
  DWORD bytes = byteCount ? *byteCount : 0;
  const LONG code = RegQueryValueExW(key.get(), valueName, nullptr, nullptr, static_cast<BYTE*>(data),
                                     byteCount ? &bytes : nullptr);
  if (byteCount) *byteCount = bytes;
  return static_cast<Result>(code);
}

Result ReadRegistryString(const RegistryValueRef* ref, WChar* buffer, std::uint32_t* count) {
  if (!ref || !count) return kErrInvalidArg;
  std::vector<unsigned char> data(kReadBufferBytes, 0);
  std::uint32_t bytes = kReadBufferBytes;
  const Result code =
      QueryRegistryValue(ref->root, ref->subKey.c_str(), ref->valueName.c_str(), data.data(), &bytes, ref->key64);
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
  ref.subKey = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + productKey;
  if (ref.subKey.size() >= MAX_PATH) return kErrFilenameTooLong;  // never cut into another product's key
  ref.valueName = L"DisplayVersion";
  ref.key64 = false;
  wchar_t text[kDisplayVersionChars] = {};
  std::uint32_t count = kDisplayVersionChars;
  const Result code = ReadRegistryString(&ref, text, &count);
  if (code != kOk) return code;
  text[kDisplayVersionChars - 1] = L'\0';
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
  std::wstring program = WindowsDirectory();
  program += (IsNativeOs64() && !native64) ? L"\\SysWOW64\\regedit.exe" : L"\\regedit.exe";
  // The path is quoted so that a blank in it cannot split it into two
  // arguments (the editor would import nothing and still end normally); a
  // path the script already quoted is passed as written.
  const std::wstring file(path);
  const std::wstring parameters = L" /s " + (file.front() == L'"' ? file : L"\"" + file + L"\"");
  if (parameters.size() >= MAX_PATH) return kErrFilenameTooLong;
  return ShellRun(program.c_str(), parameters.c_str(), true, kWaitForever);
}

Result RegisterComServer(const WChar* path, bool is64) {
  if (Empty(path)) return kErrInvalidArg;
  const std::wstring server(path);
  std::wstring command;
  const std::size_t dot = server.rfind(L'.');
  if (dot != std::wstring::npos && _wcsicmp(server.c_str() + dot, L".exe") == 0) {
    command = L"\"" + server + L"\" /regserver";
  } else {
    // A 64-bit process sees the system as a 32-bit engine under WOW64 does.
    const bool system64 = sizeof(void*) == 8 || IsRunningUnderWow64();
    const wchar_t* tool = ComRegistrationTool(system64, is64);
    if (!tool) return kErrNotSupported;  // never a stale GetLastError value
    command = WindowsDirectory() + tool + L" /s \"" + server + L"\"";
  }

  ProcessStart how;
  how.hidden = true;
  StartedProcess started;
  const Result result = StartProcess(how, command, &started);
  if (result != kOk) return result;
  WaitForProcessEnd(started.process.get(), kRegistrationWaitMs);
  return kOk;
}
