#include "browser/firefox.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "base/codepage.h"
#include "base/run_log.h"
#include "base/win_handle.h"
#include "browser/firefox_files.h"
#include "browser/tool_access_win.h"
#include "sysops/process.h"

namespace {

constexpr char kNickname[] = "QVWSSROOT";
constexpr std::size_t kMaxCommand = 2048;

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A relative path that stays below the folder it is joined to: not empty,
// no drive, no root, no stream, and no part Windows reads as ".." (which
// drops trailing full stops and blanks: ".. " and "..." are refused too).
bool IsPathBelowItsFolder(const std::wstring& relative) {
  if (relative.empty() || relative[0] == L'\\' || relative[0] == L'/' || relative.find(L':') != std::wstring::npos)
    return false;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find_first_of(L"\\/", start);
    const std::wstring part = relative.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.find_first_not_of(L". ") == std::wstring::npos && part.find(L"..") != std::wstring::npos) return false;
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  return true;
}

std::wstring JoinPath(const std::wstring& folder, const wchar_t* name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + name;
}

// Logs "Firefox: ", `what` and `object`, and ": " with `code` when one is given.
void LogStep(const wchar_t* what, const wchar_t* object, Result code = kOk) {
  std::wstring line = L"Firefox: ";
  line += what;
  line += object;
  if (code != kOk) {
    line += L": ";
    line += ToWide(ResultText(code), kCodePageUtf8);
  }
  LogLine(line);
}

// Formats a narrow command line. A command that would not fit is refused
// rather than cut, which could run a different command.
template <typename... Args>
bool FormatCommand(char (&out)[kMaxCommand], const char* format, Args... args) {
  const int n = std::snprintf(out, sizeof out, format, args...);
  return n >= 0 && static_cast<std::size_t>(n) < sizeof out;
}

bool StartHidden(const wchar_t* application, const char* commandLine, StartedProcess* started,
                 HANDLE inherit = nullptr) {
  // The program is named by its full path, so no search order (which
  // begins with the installer's own folder) can substitute another one;
  // the command line keeps its text. It runs without administrator rights:
  // the NSS tool loads every module the user's profile lists, so elevated
  // it would run the user's own code with the run's rights.
  ProcessStart how;
  how.application = application;
  how.hidden = true;
  how.unelevated = true;
  how.inheritHandles = inherit != nullptr;
  how.inheritOnly = &inherit;
  how.inheritOnlyCount = inherit ? 1 : 0;
  const Result result = StartProcess(how, ToWide(commandLine, kCodePageAnsi), started);
  if (result != kOk) LogStep(L"the NSS tool could not be started", L"", result);
  return result == kOk;
}

// The text in the ANSI code page, without best-fit mapping: false when a
// character has no exact form there (a look-alike such as '"' for a
// full-width quotation mark could change what a command line means).
bool ToAnsiExactly(const wchar_t* text, std::string* out) {
  out->clear();
  if (!text || !*text) return true;
  const bool utf8 = GetACP() == CP_UTF8;  // holds every character; takes no flags
  const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
  const int n = WideCharToMultiByte(CP_ACP, flags, text, -1, nullptr, 0, nullptr, usedDefaultOut);
  if (n <= 0 || usedDefault) return false;
  std::vector<char> buffer(static_cast<std::size_t>(n));
  if (WideCharToMultiByte(CP_ACP, flags, text, -1, buffer.data(), n, nullptr, usedDefaultOut) != n || usedDefault)
    return false;
  out->assign(buffer.data());
  return true;
}

// The NSS tool of the tool folder, quoted, as the first word of a command.
bool QuotedTool(const wchar_t* toolFolder, std::string* out) {
  std::string path;
  if (!ToAnsiExactly(JoinPath(toolFolder, kNssToolName).c_str(), &path)) return false;
  *out = "\"" + path + "\"";
  return true;
}

bool ReadExactly(HANDLE pipe, void* buffer, DWORD length) {
  auto* p = static_cast<char*>(buffer);
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(pipe, p, length, &got, nullptr) || got == 0) return false;
    p += got;
    length -= got;
  }
  return true;
}

}  // namespace

ToolAccessCalls& ToolAccessCallTable() {
  static ToolAccessCalls calls{::SetNamedSecurityInfoW};
  return calls;
}

bool WriteSpawnRecord(HANDLE pipe, const void* bytes, DWORD length) {
  const unsigned char header[4] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
  DWORD written = 0;
  if (!WriteFile(pipe, header, 4, &written, nullptr) || written != 4) return false;
  const auto* p = static_cast<const char*>(bytes);
  while (length > 0) {
    if (!WriteFile(pipe, p, length, &written, nullptr) || written == 0) return false;
    p += written;
    length -= written;
  }
  return true;
}

int RunHidden(const wchar_t* application, const char* commandLine) {
  StartedProcess started;
  if (!commandLine || !StartHidden(application, commandLine, &started)) return 2;
  WaitForProcessEnd(started.process.get(), kWaitForever);
  return 1;
}

int RunCapturingOutput(const wchar_t* spawnTool, const char* commandLine, std::string* output) {
  if (!commandLine) return 2;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 2;
  UniqueKernelHandle reader(readEnd), writer(writeEnd);
  // Only the write end goes to the spawn tool.
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  char command[kMaxCommand];
  if (!FormatCommand(command, ".\\wSpawn.exe -h %d %s", static_cast<int>(HandleToLong(writer.get())), commandLine))
    return 2;
  StartedProcess started;
  if (!StartHidden(spawnTool, command, &started, writer.get())) return 2;
  // Our copy of the write end is closed at once: should the tool end
  // without its closing record, the read below sees the pipe break instead
  // of waiting forever.
  writer.reset();

  int answer = 2;
  std::uint32_t length = 0;
  unsigned char header[4];
  if (ReadExactly(reader.get(), header, 4)) {
    length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
    std::vector<char> chunk;
    while (length != 0) {
      chunk.resize(std::min<std::uint32_t>(length, 64 * 1024));
      bool ok = true;
      std::string record;
      for (std::uint32_t left = length; ok && left > 0;) {
        const DWORD part = static_cast<DWORD>(std::min<std::size_t>(left, chunk.size()));
        ok = ReadExactly(reader.get(), chunk.data(), part);
        if (ok) record.append(chunk.data(), part);
        left -= part;
      }
      if (!ok) break;
      if (output) output->append(record.c_str());  // the text up to its first NUL
      if (!ReadExactly(reader.get(), header, 4)) break;
      length = header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
    }
    std::uint32_t code = 1;
    answer = WaitForProcessEnd(started.process.get(), kWaitForever, &code) == kOk && code == 0 ? 1 : 2;
  }
  return answer;
}

bool FindFirefoxProfile(wchar_t (&profileFolder)[MAX_PATH], bool* hasCert9) {
  profileFolder[0] = L'\0';
  if (hasCert9) *hasCert9 = false;
  wchar_t appData[MAX_PATH] = L"";
  if (!SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE)) return false;
  const std::wstring firefox = JoinPath(appData, L"Mozilla\\Firefox");
  const std::wstring profiles = JoinPath(firefox, L"profiles.ini");
  if (!FileExists(profiles)) return true;
  wchar_t relative[MAX_PATH] = L"";
  if (GetPrivateProfileStringW(L"Profile0", L"Path", nullptr, relative, MAX_PATH, profiles.c_str()) == 0) return false;
  // The path is always taken as relative to the Firefox folder, and must
  // stay below it.
  if (!IsPathBelowItsFolder(relative)) {
    LogStep(L"the profile path leaves the Firefox folder, refused: ", relative);
    SetLastError(ERROR_BAD_PATHNAME);
    return false;
  }
  const std::wstring folder = JoinPath(firefox, relative);
  if (folder.size() >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (!FileExists(folder)) return false;
  std::wcscpy(profileFolder, folder.c_str());
  if (hasCert9) *hasCert9 = FileExists(folder + L"\\cert9.db");
  return true;
}

int UpdateNssDatabase(const wchar_t* toolFolder, const char* certificateFile, const char* profileFolder, bool sqlite) {
  if (!toolFolder || !certificateFile || !profileFolder) return 0;
  const char* prefix = sqlite ? "sql:" : "";
  const std::wstring certutil = JoinPath(toolFolder, kNssToolName);
  const std::wstring spawn = JoinPath(toolFolder, kSpawnToolName);
  std::string tool;
  if (!QuotedTool(toolFolder, &tool)) return 0;
  RemoveFromNssDatabase(toolFolder, profileFolder, sqlite);  // the nickname may not be there yet
  char command[kMaxCommand];
  if (!FormatCommand(command, "%s -A -n \"%s\" -t \"CT,C,C\" -i \"%s\" \".\\QvWssRoot.cer\" -d \"%s%s\"", tool.c_str(),
                     kNickname, certificateFile, prefix, profileFolder) ||
      RunHidden(certutil.c_str(), command) == 2)
    return 0;
  std::string listing;
  if (!FormatCommand(command, "%s -L -d \"%s%s\"", tool.c_str(), prefix, profileFolder)) return 0;
  return RunCapturingOutput(spawn.c_str(), command, &listing) == 1 && listing.find(kNickname) != std::string::npos ? 1
                                                                                                                 : 0;
}

int RemoveFromNssDatabase(const wchar_t* toolFolder, const char* profileFolder, bool sqlite) {
  if (!toolFolder || !profileFolder) return 0;
  std::string tool;
  if (!QuotedTool(toolFolder, &tool)) return 0;
  char command[kMaxCommand];
  if (!FormatCommand(command, "%s -D -n \"%s\" -d \"%s%s\"", tool.c_str(), kNickname, sqlite ? "sql:" : "",
                     profileFolder))
    return 0;
  std::string ignored;
  RunCapturingOutput(JoinPath(toolFolder, kSpawnToolName).c_str(), command, &ignored);
  return 1;
}

namespace {

// The profile folder itself, held without delete sharing while the tools
// work in it (it cannot be swapped for a link meanwhile); an empty owner
// when it is a link (symbolic link or junction) or cannot be opened.
UniqueKernelHandle HoldProfileFolder(const wchar_t* folder) {
  UniqueKernelHandle held(CreateFileW(folder, FILE_LIST_DIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!held || !GetFileInformationByHandle(held.get(), &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    LogStep(L"the profile folder is a link or cannot be opened, refused: ", folder);
    return UniqueKernelHandle();
  }
  return held;
}

// The NSS tools run with the user's restricted token (StartHidden), but
// an elevated run's work folder admits only SYSTEM and Administrators, which
// that token holds for denial only: without more the tools could not even
// load their own libraries. So the token's user (which it keeps enabled) may
// read and run exactly what the tools need: the tools' folder (to list it
// and start in it) and the files directly in it (the tools, the NSS
// libraries, the certificate). Each gets one entry of its own that passes
// to nothing below it, beside what it inherits; nothing else of the work
// folder is opened to the user, and write access stays with the
// administrators, so what the tools load is still the package's own (the
// files are the package's, which the user has anyway). The lists are set
// by name: in the work folder only administrators could have put a link.
// (A copy of the tools in a folder of their own would need that folder
// made, protected and removed; an entry per object is less.) Nothing is
// taken back: the work folder goes at the end of the run.
class NssToolReaders {
 public:
  NssToolReaders() {
    UniqueKernelHandle token;
    alignas(TOKEN_USER) BYTE user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    result_ = MakeUnelevatedToken(&token);
    if (result_ == kOk && !(GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size) &&
                            InitializeAcl(list(), sizeof list_, ACL_REVISION) &&
                            AddAccessAllowedAce(list(), ACL_REVISION, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                                reinterpret_cast<TOKEN_USER*>(user)->User.Sid)))
      result_ = GetLastError();
  }
  // Lets them read the object at `path`: its own entries become the one
  // entry; what it inherits stays. After a failure (logged once) nothing
  // more is set.
  void Let(const std::wstring& path) {
    if (result_ == kOk)
      result_ = ToolAccessCallTable().setNamedSecurity(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                                       DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                                                       nullptr, nullptr, list(), nullptr);
    if (result_ != kOk && !logged_) {
      LogStep(L"the NSS tools cannot be let read ", path.c_str(), result_);
      logged_ = true;
    }
  }
  bool ok() const { return result_ == kOk; }

 private:
  PACL list() { return reinterpret_cast<PACL>(list_); }

  Result result_;
  bool logged_ = false;
  alignas(ACL) BYTE list_[sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE];
};

// The Firefox step of a run: in the tool folder as current folder, finds the
// profile and adds (or, for an uninstall, removes) the certificate.
int ProcessFirefoxProfile(const wchar_t* toolFolder, bool remove) {
  if (!toolFolder) return 0;
  wchar_t saved[MAX_PATH] = L"";
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, saved);
  if (n == 0 && GetLastError() != 0) return 0;
  if (n >= MAX_PATH) return 0;  // a longer current folder could not be restored
  bool restore = false;
  if (std::wcscmp(saved, toolFolder) != 0) {
    if (!SetCurrentDirectoryW(toolFolder) && GetLastError() != 0) return 0;
    restore = true;
  }
  int result = 0;
  wchar_t profile[MAX_PATH];
  bool hasCert9 = false;
  SetLastError(0);
  const bool found = FindFirefoxProfile(profile, &hasCert9);
  std::string profileAnsi;
  UniqueKernelHandle heldProfile;
  if (!found && GetLastError() != 0) {
    // no profile to work on
  } else if (profile[0] && !(heldProfile = HoldProfileFolder(profile))) {
    // a profile folder that is a link is refused
  } else if (!ToAnsiExactly(profile, &profileAnsi)) {
    // a profile folder the ANSI code page cannot hold is refused
  } else {
    // One pass over the tool folder lets the tools read the folder and each
    // file in it, and finds the first root certificate (for an install).
    NssToolReaders readers;
    readers.Let(toolFolder);
    std::string certificate;
    WIN32_FIND_DATAW data;
    UniqueFind search(FindFirstFileW(JoinPath(toolFolder, L"*.*").c_str(), &data));
    if (search) {
      do {
        if (std::wcscmp(data.cFileName, L".") == 0 || std::wcscmp(data.cFileName, L"..") == 0) continue;
        const std::wstring path = JoinPath(toolFolder, data.cFileName);
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) readers.Let(path);
        // A name the ANSI code page cannot hold is passed over.
        if (certificate.empty() && IsRootCertificatePath(path) && !ToAnsiExactly(data.cFileName, &certificate))
          certificate.clear();
      } while (FindNextFileW(search.get(), &data));
    }
    const bool readable = search && readers.ok();
    if (readable && remove) {
      RemoveFromNssDatabase(toolFolder, profileAnsi.c_str(), false);
      if (hasCert9) RemoveFromNssDatabase(toolFolder, profileAnsi.c_str(), true);
      result = 1;
    } else if (readable && !certificate.empty()) {
      UpdateNssDatabase(toolFolder, certificate.c_str(), profileAnsi.c_str(), false);
      if (hasCert9) UpdateNssDatabase(toolFolder, certificate.c_str(), profileAnsi.c_str(), true);
      result = 1;
    }
  }
  if (restore) SetCurrentDirectoryW(saved);
  return result;
}

}  // namespace

int InstallFirefoxRootCertificate(const wchar_t* toolFolder) { return ProcessFirefoxProfile(toolFolder, false); }

int RemoveFirefoxRootCertificate(const wchar_t* toolFolder) { return ProcessFirefoxProfile(toolFolder, true); }
