// Test support for the system operations under Wine: a scratch folder on
// drive C:, the helper programs beside the test, processes that are always
// ended, and the restart-time rename list.
#pragma once

#include "base/platform.h"  // windows.h first

#include <gtest/gtest.h>
#include <psapi.h>
#include <winioctl.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testsupport {

// The folder of this test program, where the helper programs are built.
inline std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  PathRemoveFileSpecW(path);
  return path;
}

inline std::wstring HelperPath(const wchar_t* name) { return ProgramFolder() + L"\\" + name; }

inline void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

// A fresh folder under the user's temporary folder (drive C: in the prefix,
// the drive of the Windows folder), removed with everything in it.
class ScratchDir {
 public:
  explicit ScratchDir(const wchar_t* tag) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"setup_" + tag + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(GetTickCount64());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchDir() { RemoveTree(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline void WriteText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

inline std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) data.append(buffer, got);
  CloseHandle(file);
  return data;
}

// The helper's mark file, read as UTF-16 text.
inline std::wstring ReadMark(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// Waits until the mark file holds `text` (the helper has got that far).
inline bool WaitForMark(const std::wstring& path, const wchar_t* text, DWORD timeoutMs = 10000) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetTickCount64() < deadline) {
    if (ReadMark(path).find(text) != std::wstring::npos) return true;
    Sleep(50);
  }
  return false;
}

// The id the helper wrote in its mark file, or 0.
inline DWORD MarkedPid(const std::wstring& path) {
  const std::wstring mark = ReadMark(path);
  const std::size_t at = mark.find(L"pid=");
  return at == std::wstring::npos ? 0 : static_cast<DWORD>(std::wcstoul(mark.c_str() + at + 4, nullptr, 10));
}

// Processes a test started. Whatever happens in the test, the destructor
// ends every one still running: by handle for those started here, by the id
// in their mark file for those the code under test started.
class ProcessGuard {
 public:
  ProcessGuard() = default;
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;
  ~ProcessGuard() {
    if (!images_.empty()) {
      std::vector<DWORD> ids(4096);
      DWORD bytes = 0;
      if (EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) {
        for (DWORD i = 0; i < bytes / sizeof(DWORD); ++i) {
          HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ids[i]);
          if (!h) continue;
          wchar_t image[MAX_PATH] = {};
          DWORD size = MAX_PATH;
          bool ours = false;
          if (QueryFullProcessImageNameW(h, 0, image, &size)) {
            for (const std::wstring& watched : images_) ours = ours || _wcsicmp(watched.c_str(), image) == 0;
          }
          if (ours) {
            handles_.push_back(h);
          } else {
            CloseHandle(h);
          }
        }
      }
    }
    for (const std::wstring& mark : marks_) {
      if (DWORD pid = MarkedPid(mark)) {
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) handles_.push_back(h);
      }
    }
    for (HANDLE h : handles_) {
      if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) {
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
      }
      CloseHandle(h);
    }
  }

  // Starts `exe` with `arguments` and waits until its mark shows "pid=".
  // Returns the process handle (owned by the guard) or null.
  HANDLE Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& mark) {
    std::wstring command = L"\"" + exe + L"\" --mark \"" + mark + L"\" " + arguments;
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return nullptr;
    CloseHandle(info.hThread);
    handles_.push_back(info.hProcess);
    marks_.push_back(mark);
    if (!WaitForMark(mark, L"pid=")) return nullptr;
    return info.hProcess;
  }

  // Ends, at destruction, the process that will write its id to `mark`.
  void Watch(const std::wstring& mark) { marks_.push_back(mark); }

  // Ends, at destruction, every process started from this image file.
  void WatchImage(const std::wstring& image) { images_.push_back(image); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::wstring> marks_;
  std::vector<std::wstring> images_;
};

inline bool HasEnded(HANDLE process, DWORD waitMs = 0) { return WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0; }

// The restart-time rename list as Wine stores it (REG_MULTI_SZ pairs of
// "\??\source" and "\??\target" or "" for a deletion). The snapshot taken at
// construction is put back at destruction, so the prefix never acts on what
// a test scheduled.
class PendingRenames {
 public:
  PendingRenames() { original_ = Read(&existed_); }
  ~PendingRenames() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
    if (existed_) {
      RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(original_.data()),
                     static_cast<DWORD>(original_.size() * sizeof(wchar_t)));
    } else {
      RegDeleteValueW(key, kValue);
    }
    RegCloseKey(key);
  }
  PendingRenames(const PendingRenames&) = delete;
  PendingRenames& operator=(const PendingRenames&) = delete;

  // The entries added since construction, as (source, target) pairs.
  std::vector<std::pair<std::wstring, std::wstring>> Added() const {
    bool exists = false;
    const auto before = Pairs(original_), now = Pairs(Read(&exists));
    return std::vector<std::pair<std::wstring, std::wstring>>(now.begin() + std::min(before.size(), now.size()),
                                                              now.end());
  }

 private:
  static constexpr const wchar_t* kKey = L"System\\CurrentControlSet\\Control\\Session Manager";
  static constexpr const wchar_t* kValue = L"PendingFileRenameOperations";

  static std::wstring Read(bool* exists) {
    *exists = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return {};
    DWORD bytes = 0;
    std::wstring data;
    if (RegQueryValueExW(key, kValue, nullptr, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
      data.resize(bytes / sizeof(wchar_t) + 1);
      RegQueryValueExW(key, kValue, nullptr, nullptr, reinterpret_cast<BYTE*>(&data[0]), &bytes);
      data.resize(bytes / sizeof(wchar_t));
      *exists = true;
    }
    RegCloseKey(key);
    return data;
  }

  // The (source, target) pairs of the list; the list's final NUL leaves an
  // odd empty piece that no pair takes.
  static std::vector<std::pair<std::wstring, std::wstring>> Pairs(const std::wstring& multi) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start < multi.size()) {
      std::size_t end = multi.find(L'\0', start);
      if (end == std::wstring::npos) end = multi.size();
      parts.push_back(multi.substr(start, end - start));
      start = end + 1;
    }
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) pairs.emplace_back(parts[i], parts[i + 1]);
    return pairs;
  }

  std::wstring original_;
  bool existed_ = false;
};

// Deletes the tree `parent`\`name` in both registry views, below HKCU and HKLM.
inline void DeleteTreeInAllViews(const wchar_t* parent, const wchar_t* name) {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      HKEY key = nullptr;
      if (RegOpenKeyExW(root, parent, 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
        RegDeleteTreeW(key, name);
        RegCloseKey(key);
      }
    }
  }
}

// Wine 8.0 makes neither junctions nor symbolic links through the Windows
// calls; there a link is a host symbolic link, which is what a local user of
// a Wine prefix can make. It is made with the host's ln, started through
// Wine, with both paths in host form.
inline std::string HostPath(const std::wstring& path) {
  using ToHost = char*(CDECL*)(const wchar_t*);
  const auto toHost =
      reinterpret_cast<ToHost>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toHost) return {};
  char* host = toHost(path.c_str());
  if (!host) return {};
  std::string text = host;
  HeapFree(GetProcessHeap(), 0, host);
  return text;
}

// Starts a host program through Wine. Wine hands back no process to wait
// for, so callers wait for its effect.
inline bool RunHost(const wchar_t* program, const std::wstring& arguments) {
  std::wstring command = std::wstring(program) + L" " + arguments;
  std::vector<wchar_t> line(command.begin(), command.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

// Waits up to ten seconds until the path exists (or, with `gone`, until it
// does not): what a host program started through Wine has done.
inline bool AwaitPath(const std::wstring& path, bool gone) {
  for (int i = 0; i < 200; ++i) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW(path.c_str(), &entry);
    const bool there = search != INVALID_HANDLE_VALUE;
    if (there) FindClose(search);
    if (there != gone) return true;
    Sleep(50);
  }
  return false;
}

inline std::wstring Quoted(const std::string& text) { return L"\"" + std::wstring(text.begin(), text.end()) + L"\""; }

inline void RemoveHostLink(const std::wstring& link) {
  const std::string host = HostPath(link);
  if (!host.empty() && RunHost(L"Z:\\bin\\rm", L"-f " + Quoted(host))) AwaitPath(link, true);
}

inline bool MakeHostLink(const std::wstring& link, const std::wstring& target) {
  const std::string from = HostPath(target), to = HostPath(link);
  if (from.empty() || to.empty()) return false;
  return RunHost(L"Z:\\bin\\ln", L"-s " + Quoted(from) + L" " + Quoted(to)) && AwaitPath(link, false);
}

struct MountPointBuffer {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  wchar_t paths[2 * MAX_PATH + 8];
};

// A junction `link` to the folder `target` (made the way mklink /J does).
inline bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  MountPointBuffer buffer{};
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substituteLength = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  buffer.printOffset = static_cast<WORD>(buffer.substituteLength + sizeof(wchar_t));
  buffer.printLength = static_cast<WORD>(target.size() * sizeof(wchar_t));
  std::copy(substitute.begin(), substitute.end(), buffer.paths);
  std::copy(target.begin(), target.end(), buffer.paths + substitute.size() + 1);
  buffer.dataLength = static_cast<WORD>(8 + buffer.printOffset + buffer.printLength + sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, buffer.dataLength + 8, nullptr, 0, &returned,
                                  nullptr);
  CloseHandle(h);
  return ok != FALSE;
}

// A security descriptor owned by Administrators with no access list at all
// (everyone may do anything). Made by hand: Wine reads the SDDL
// "NO_ACCESS_CONTROL" as an empty list instead.
struct OpenToEveryone {
  SECURITY_DESCRIPTOR descriptor{};
  BYTE administrators[SECURITY_MAX_SID_SIZE]{};

  OpenToEveryone() {
    DWORD size = sizeof administrators;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    SetSecurityDescriptorOwner(&descriptor, administrators, FALSE);
    SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE);
  }
  OpenToEveryone(const OpenToEveryone&) = delete;
  OpenToEveryone& operator=(const OpenToEveryone&) = delete;
};

}  // namespace testsupport
