// Registry operations. Every access on a 64-bit system names its view: the
// 64-bit one for key64, else the 32-bit one (Wow6432Node where the system
// keeps one). Results: 0, the registry call's code or GetLastError, or one of
// the engine's codes.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"
#include "sysops/version.h"

// The predefined root keys, by their Windows numbers.
enum class RegistryRoot : std::uint32_t {
  kClassesRoot = 0x80000000,
  kCurrentUser = 0x80000001,
  kLocalMachine = 0x80000002,
  kUsers = 0x80000003,
  kCurrentConfig = 0x80000005,
};

// Value types written by the engine.
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

// Where a registry value lives.
struct RegistryValueRef {
  RegistryRoot root = RegistryRoot::kLocalMachine;
  WStr subKey;     // backslash-separated, no leading backslash
  WStr valueName;  // empty: the key's default value
  bool key64 = false;
};

// The access rights RegistryAccessMask combines, by their Windows numbers.
constexpr std::uint32_t kKeyAllAccess = 0xF003F;    // KEY_ALL_ACCESS
constexpr std::uint32_t kKeyRead = 0x20019;         // KEY_READ
constexpr std::uint32_t kKeyView64 = 0x100;         // KEY_WOW64_64KEY
constexpr std::uint32_t kKeyView32 = 0x200;         // KEY_WOW64_32KEY

// KEY_ALL_ACCESS (writing) or KEY_READ, plus the view flag on a 64-bit OS.
std::uint32_t RegistryAccessMask(bool forWriting, bool key64);

// Creates each missing key of the path, level by level, then sets the value.
// A path beginning with a backslash gives 0xE0FFFFFF and changes nothing.
Result SetRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, std::uint32_t type,
                        const void* data, std::uint32_t byteCount, bool key64);
// REG_SZ; the terminating NUL is not stored.
Result SetRegistryString(const RegistryValueRef* ref, const WChar* text);
Result SetRegistryDword(const RegistryValueRef* ref, std::uint32_t value);
Result SetRegistryBinary(const RegistryValueRef* ref, const void* bytes, std::uint32_t byteCount);

Result DeleteRegistryValue(const RegistryValueRef* ref);
// The key and everything below it.
Result DeleteRegistryKeyTree(RegistryRoot root, const WChar* subKey, bool key64);
// One key without sub-keys.
Result DeleteRegistryKey(RegistryRoot root, const WChar* subKey, bool key64);
// The key when it holds neither sub-keys nor values: 0 when deleted, also 0
// with *kept true when it holds something (it stays as it is), 2 when it does
// not exist, kErrInvalidArg for a null or empty path, else the failing call's
// code.
Result DeleteRegistryKeyIfEmpty(RegistryRoot root, const WChar* subKey, bool key64, bool* kept);

Result QueryRegistryValue(RegistryRoot root, const WChar* subKey, const WChar* valueName, void* data,
                          std::uint32_t* byteCount, bool key64);
// count in characters: in, the buffer's capacity; out, what the value needs
// ((bytes / 2) + 1, 0 for an empty value). A null buffer only asks the count.
Result ReadRegistryString(const RegistryValueRef* ref, WChar* buffer, std::uint32_t* count);

// The uninstall entry the installed-version question reads: under
// HKEY_LOCAL_MACHINE, this key with the product code after it, the value
// kDisplayVersionValue, in the 32-bit view.
constexpr char kUninstallKeyPrefix[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr char kDisplayVersionValue[] = "DisplayVersion";

// "DisplayVersion" of the product's uninstall entry (32-bit view). A text that
// does not parse gives 0.0.0.0 and 0.
Result ReadUninstallDisplayVersion(const WChar* productKey, FourPartVersion* version);

// Imports a .reg file with the system registry editor, hidden, and waits for
// it: the native editor when native64, else the 32-bit one on a 64-bit OS.
// The path is quoted unless it already is; parameters of 260 characters or
// more give ERROR_FILENAME_EXCED_RANGE (206).
Result ImportRegFile(const WChar* path, bool native64);

// Self-registers a COM server: an .exe with " /regserver", a DLL through the
// registration tool of the view is64 names.
Result RegisterComServer(const WChar* path, bool is64);

// The registration tool below the Windows folder for a DLL server. A process
// that sees a 64-bit system (a 64-bit process, or a 32-bit one under WOW64)
// finds the native tool in System32 and the 32-bit one in SysWow64; on a
// 32-bit system there is only System32's, and none for a 64-bit server
// (null: RegisterComServer then starts nothing and answers
// ERROR_NOT_SUPPORTED).
const WChar* ComRegistrationTool(bool systemIs64, bool is64);

// The command line that self-registers `server` (see RegisterComServer): an
// .exe (any letter case) with " /regserver", a DLL with the registration
// tool below `windowsFolder` and " /s". Null `command` untouched and
// ERROR_NOT_SUPPORTED (50) when no tool fits (a 64-bit DLL on a 32-bit
// system).
Result ComRegistrationCommand(const WStr& server, bool systemIs64, bool is64, const WStr& windowsFolder,
                              WStr* command);

// The platform's half of the operations above, each called with arguments
// the portable half has checked; host builds answer ERROR_NOT_SUPPORTED (50).
//
// Opens the key, or creates it when it cannot be opened (its parent exists).
Result MakeRegistryKeyIfMissing(RegistryRoot root, const WStr& path, bool key64);
// Sets a value of an existing key.
Result WriteRegistryValue(RegistryRoot root, const WStr& path, const WChar* valueName, std::uint32_t type,
                          const void* data, std::uint32_t byteCount, bool key64);
// Deletes one value of an existing key.
Result RemoveRegistryValue(RegistryRoot root, const WStr& path, const WStr& valueName, bool key64);
// The name of the key's first sub-key in `name`: 0, the error of opening the
// key, or kErrNotFound when it has none (or it cannot be listed).
Result FirstRegistrySubKey(RegistryRoot root, const WStr& path, bool key64, WStr* name);
// How many sub-keys and values the key holds: 0 or the error of opening
// or asking the key.
Result CountRegistryKeyContents(RegistryRoot root, const WStr& path, bool key64, std::uint32_t* subKeys,
                                std::uint32_t* values);
// Starts the command line hidden and waits for it up to `waitMs`: 0 once
// started, or the error of the start.
Result RunHiddenCommand(const WStr& command, std::uint32_t waitMs);
