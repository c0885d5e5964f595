// File operations against Wine's real file system. Scratch folders live on
// drive C: (the drive of the Windows folder), so deferred deletions take
// their temporary names in C:\windows\TEMP. What a test schedules for the
// next restart is taken out of PendingFileRenameOperations again when it
// ends, so the prefix never acts on it.
#include "sysops/files.h"
#include "sysops/file_steps_win.h"
#include "sysops/moved_file.h"

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <algorithm>
#include <cctype>

#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/process.h"
#include "tests/sysops/wine_support.h"

namespace {

using testsupport::MakeJunction;
using testsupport::Exists;
using testsupport::HasEnded;
using testsupport::HelperPath;
using testsupport::MakeHostLink;
using testsupport::RemoveHostLink;
using testsupport::PendingRenames;
using testsupport::ProcessGuard;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteText;

// "\??\C:\..." as the restart list stores a path.
std::wstring NtName(const std::wstring& path) { return L"\\??\\" + path; }

bool HasPending(const std::vector<std::pair<std::wstring, std::wstring>>& added, const std::wstring& from,
                const std::wstring& to) {
  for (const auto& entry : added) {
    if (_wcsicmp(entry.first.c_str(), from.c_str()) == 0 && _wcsicmp(entry.second.c_str(), to.c_str()) == 0)
      return true;
  }
  return false;
}

// A copy of a built helper with extra bytes after it, so two copies with the
// same version resource still differ.
std::wstring CopyWithTail(const wchar_t* helper, const std::wstring& target, const std::string& tail) {
  std::string bytes = ReadBytes(HelperPath(helper)) + tail;
  WriteText(target, bytes);
  return target;
}

struct VersionCase {
  const wchar_t* file;
  Result result;
  FourPartVersion version;
};

class GetFileVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(GetFileVersionTest, ReadsTheFileVersionText) {
  FourPartVersion v{9, 9, 9, 9};
  const std::wstring path = HelperPath(GetParam().file);
  const Result r = GetFileVersion(path.c_str(), &v);
  EXPECT_EQ(r, GetParam().result) << std::hex << r;
  if (GetParam().result == kOk) {
    EXPECT_EQ(PackVersion(v), PackVersion(GetParam().version));
  } else {
    EXPECT_EQ(PackVersion(v), PackVersion(9, 9, 9, 9));  // untouched on failure
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, GetFileVersionTest,
    ::testing::Values(VersionCase{L"versioned_1001.dll", kOk, {1, 0, 0, 1}},
                      VersionCase{L"versioned_1002.dll", kOk, {1, 0, 0, 2}},
                      // written "1, 0, 0, 3": blanks dropped, commas read as full stops
                      VersionCase{L"versioned_comma.dll", kOk, {1, 0, 0, 3}},
                      // no translation list: US English, Unicode
                      VersionCase{L"versioned_no_translation.dll", kOk, {2, 0, 0, 7}},
                      // the first translation has no string block
                      VersionCase{L"versioned_other_language.dll", ERROR_RESOURCE_TYPE_NOT_FOUND, {}},
                      // no version resource at all
                      VersionCase{L"test_runner.exe", ERROR_RESOURCE_DATA_NOT_FOUND, {}},
                      VersionCase{L"no_such_file.dll", ERROR_FILE_NOT_FOUND, {}}));

TEST(GetFileVersionTest, RefusesNullArguments) {
  FourPartVersion v;
  EXPECT_EQ(GetFileVersion(nullptr, &v), kErrInvalidArg);
  EXPECT_EQ(GetFileVersion(L"", &v), kErrInvalidArg);
  EXPECT_EQ(GetFileVersion(HelperPath(L"versioned_1001.dll").c_str(), nullptr), kErrInvalidArg);
}

TEST(InstallFileTest, ArgumentChecks) {
  ScratchDir dir(L"instargs");
  WriteText(dir / L"a.txt", "a");
  EXPECT_EQ(InstallFile(nullptr, (dir / L"b.txt").c_str(), false), kErrInvalidArg);
  EXPECT_EQ(InstallFile((dir / L"a.txt").c_str(), L"", false), kErrInvalidArg);
  EXPECT_EQ(InstallFile((dir / L"missing.txt").c_str(), (dir / L"b.txt").c_str(), false), 2u);
  EXPECT_EQ(InstallFile(dir.Path().c_str(), (dir / L"b.txt").c_str(), false), kErrInvalidArg);
  EXPECT_EQ(InstallFile((dir / L"a.txt").c_str(), dir.Path().c_str(), false), kErrInvalidArg);
  EXPECT_FALSE(Exists(dir / L"b.txt"));
}

struct CmpVerCase {
  const wchar_t* source;
  const wchar_t* target;
  bool versionCheck;
  bool replaced;
};

class InstallFileVersionTest : public ::testing::TestWithParam<CmpVerCase> {};

TEST_P(InstallFileVersionTest, KeepsANewerTargetOnlyWhenChecking) {
  ScratchDir dir(L"instver");
  const std::wstring source = CopyWithTail(GetParam().source, dir / L"source.dll", "S");
  const std::wstring target = CopyWithTail(GetParam().target, dir / L"target.dll", "T");
  const std::string before = ReadBytes(target);
  EXPECT_EQ(InstallFile(source.c_str(), target.c_str(), GetParam().versionCheck), 0u);
  EXPECT_TRUE(ReadBytes(target) == (GetParam().replaced ? ReadBytes(source) : before));
}

INSTANTIATE_TEST_SUITE_P(Versions, InstallFileVersionTest,
                         ::testing::Values(CmpVerCase{L"versioned_1001.dll", L"versioned_1002.dll", true, false},
                                           CmpVerCase{L"versioned_1002.dll", L"versioned_1002.dll", true, true},
                                           CmpVerCase{L"versioned_1002.dll", L"versioned_1001.dll", true, true},
                                           CmpVerCase{L"versioned_1001.dll", L"versioned_1002.dll", false, true},
                                           // a target without a version resource is replaced
                                           CmpVerCase{L"versioned_1001.dll", L"test_runner.exe", true, true}));

TEST(InstallFileTest, CopiesToANewTarget) {
  ScratchDir dir(L"instnew");
  WriteText(dir / L"a.txt", "new");
  EXPECT_EQ(InstallFile((dir / L"a.txt").c_str(), (dir / L"b.txt").c_str(), true), 0u);
  EXPECT_EQ(ReadBytes(dir / L"b.txt"), "new");
  // A read-only target is replaced as well.
  WriteText(dir / L"c.txt", "old");
  SetFileAttributesW((dir / L"c.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(InstallFile((dir / L"a.txt").c_str(), (dir / L"c.txt").c_str(), false), 0u);
  EXPECT_EQ(ReadBytes(dir / L"c.txt"), "new");
}

// A copy that fails (here the source cannot be read: another handle holds
// it without sharing) leaves the installed file as it was and no file
// beside it or in place of a new one. Earlier the installed file was
// deleted first and then the copy failed.
// The run log's lines while a test looks at them.
std::vector<std::string> g_logLines;
void KeepLogLine(const std::string& line) { g_logLines.push_back(line); }

bool LoggedLineWith(const std::string& text) {
  return std::any_of(g_logLines.begin(), g_logLines.end(),
                     [&text](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST(InstallFileTest, AFailedCopyLeavesTheInstalledFileWhole) {
  ScratchDir dir(L"instpartial");
  g_logLines.clear();
  SetRunLogSink(KeepLogLine);
  const std::string big(3 * 1024 * 1024, 'n'), old(1024 * 1024, 'o');
  const std::wstring source = dir / L"new.dat";
  WriteText(source, big);
  HANDLE holder = CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  for (const Transfer how : {Transfer::kCopy, Transfer::kMove}) {
    for (const bool installed : {true, false}) {
      const std::wstring target = dir / (installed ? L"installed.dat" : L"fresh.dat");
      if (installed) WriteText(target, old);
      EXPECT_NE(InstallFile(source.c_str(), target.c_str(), false, how), 0u) << installed;
      if (installed) {
        EXPECT_TRUE(ReadBytes(target) == old) << "the installed file was changed";
      } else {
        EXPECT_FALSE(Exists(target)) << "a partial new file was left";
      }
      EXPECT_FALSE(Exists(target + L"_New_1")) << installed;
      EXPECT_TRUE(Exists(source));
      // The log says which step failed, on which paths, with which code.
      const std::string to = FromWide(WStrView(installed ? target + L"_New_1" : target), kCodePageUtf8);
      EXPECT_TRUE(LoggedLineWith("file operation refused: copy " + FromWide(WStrView(source), kCodePageUtf8) + " -> " +
                                 to + ": 0x00000020"))
          << to;
    }
  }
  SetRunLogSink(nullptr);
  CloseHandle(holder);
  // Once the source can be read, the same replacement goes through.
  EXPECT_EQ(InstallFile(source.c_str(), (dir / L"installed.dat").c_str(), false), 0u);
  EXPECT_TRUE(ReadBytes(dir / L"installed.dat") == big);
  EXPECT_FALSE(Exists(dir / L"installed.dat_New_1"));
}

// A run killed between writing the new content beside the installed file
// and the rename left "<file>_New_<n>"; such a name may as well be another
// program's file. It is never taken over or deleted: the next free number
// carries the new content.
TEST(InstallFileTest, ANameBesideThatExistsIsNeverTakenOver) {
  ScratchDir dir(L"instleftover");
  const std::wstring source = dir / L"new.dat", target = dir / L"installed.dat";
  WriteText(source, "new");
  WriteText(target, "old");
  WriteText(target + L"_New_1", "half");
  WriteText(target + L"_New_2", "held");
  HANDLE holder =
      CreateFileW((target + L"_New_2").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_EQ(InstallFile(source.c_str(), target.c_str(), false), 0u);
  EXPECT_EQ(ReadBytes(target), "new");
  EXPECT_EQ(ReadBytes(target + L"_New_1"), "half");
  EXPECT_EQ(ReadBytes(target + L"_New_2"), "held");
  EXPECT_FALSE(Exists(target + L"_New_3"));
  CloseHandle(holder);
}

// The system calls a full disk or a refused rename makes fail, through the
// file layer's call table: a copy that writes part of the file and stops
// (as a copy onto a full disk does), a rename over the installed file that
// is refused for another reason than use.
BOOL WINAPI CopyUntilTheDiskIsFull(LPCWSTR source, LPCWSTR target, BOOL failIfExists) {
  if (!::CopyFileW(source, target, failIfExists)) return FALSE;
  HANDLE file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    SetFilePointer(file, 3, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
  }
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI RefuseReplacingRenames(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (flags & MOVEFILE_REPLACE_EXISTING) {
    SetLastError(ERROR_WRITE_PROTECT);
    return FALSE;
  }
  return ::MoveFileExW(from, to, flags);
}

BOOL WINAPI NoFreeSpaceAnswer(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER) {
  SetLastError(ERROR_NOT_READY);
  return FALSE;
}

// A replacement that fails at any step leaves the installed file whole and
// nothing beside it, a new file that fails leaves nothing, and the log
// names the step, the paths and the code.
TEST(InstallFileTest, AFullDiskOrARefusedRenameLeavesTheOldStateWhole) {
  ScratchDir dir(L"instfaults");
  const std::string content(64 * 1024, 'n');
  const std::wstring source = dir / L"new.dat";
  WriteText(source, content);
  struct Case {
    const char* name;
    bool fullDisk;  // else the rename over the installed file is refused
    Result code;
    const char* step;
  };
  const Case cases[] = {{"full disk", true, ERROR_DISK_FULL, "copy"},
                        {"rename refused", false, ERROR_WRITE_PROTECT, "replace"}};
  for (const Case& c : cases) {
    for (const Transfer how : {Transfer::kCopy, Transfer::kMove}) {
      const std::wstring target = dir / L"installed.dat";
      WriteText(target, "old");
      g_logLines.clear();
      SetRunLogSink(KeepLogLine);
      Result result = kOk;
      if (c.fullDisk) {
        ScopedFileCall<decltype(FileCalls::copyFile)> fault(&FileCalls::copyFile, CopyUntilTheDiskIsFull);
        // A move within the volume writes nothing: only a copy can fill the disk.
        result = InstallFile(source.c_str(), target.c_str(), false, Transfer::kCopy);
      } else {
        ScopedFileCall<decltype(FileCalls::moveFile)> fault(&FileCalls::moveFile, RefuseReplacingRenames);
        result = InstallFile(source.c_str(), target.c_str(), false, how);
      }
      SetRunLogSink(nullptr);
      EXPECT_EQ(result, c.code) << c.name;
      EXPECT_EQ(ReadBytes(target), "old") << c.name << ": the installed file was changed";
      EXPECT_FALSE(Exists(target + L"_New_1")) << c.name;
      EXPECT_TRUE(ReadBytes(source) == content) << c.name << ": the source was lost";
      EXPECT_TRUE(LoggedLineWith(std::string("file operation refused: ") + c.step)) << c.name;
      // A new file that cannot be written whole is not left half.
      if (c.fullDisk) {
        const std::wstring fresh = dir / L"fresh.dat";
        ScopedFileCall<decltype(FileCalls::copyFile)> fault(&FileCalls::copyFile, CopyUntilTheDiskIsFull);
        EXPECT_EQ(InstallFile(source.c_str(), fresh.c_str(), false), ERROR_DISK_FULL);
        EXPECT_FALSE(Exists(fresh)) << "a partial new file was left";
      }
    }
  }
  // Once the calls answer as the system does, the same replacement goes through.
  EXPECT_EQ(InstallFile(source.c_str(), (dir / L"installed.dat").c_str(), false), 0u);
  EXPECT_TRUE(ReadBytes(dir / L"installed.dat") == content);
}

// A move and its undo: the undo puts back only the file it moved, its
// folders made again where they are gone; a file put in its place
// meanwhile is never taken for it.
TEST(MovedFileTest, TheUndoPutsBackOnlyTheFileItMoved) {
  ScratchDir dir(L"movedfile");
  CreateDirectoryW((dir / L"app").c_str(), nullptr);
  const std::wstring from = dir / L"app\\Uninstall.exe", aside = dir / L"aside.exe";
  WriteText(from, "uninstaller");
  {
    MovedFile moved;
    ASSERT_EQ(moved.Move(from, aside), 0u);
    EXPECT_FALSE(Exists(from));
    RemoveDirectoryW((dir / L"app").c_str());  // the list removed its folder
    EXPECT_EQ(moved.Undo(), 0u);
    EXPECT_EQ(ReadBytes(from), "uninstaller");
    EXPECT_FALSE(moved.moved());
  }
  {
    MovedFile moved;
    ASSERT_EQ(moved.Move(from, aside), 0u);
    // Somebody moves it away and puts another file in its place.
    ASSERT_TRUE(MoveFileW(aside.c_str(), (dir / L"taken.exe").c_str()));
    WriteText(aside, "somebody else's");
    EXPECT_EQ(moved.Undo(), static_cast<Result>(ERROR_FILE_INVALID));
    EXPECT_FALSE(Exists(from));
    EXPECT_EQ(ReadBytes(aside), "somebody else's");
    EXPECT_TRUE(moved.moved());
  }
  EXPECT_TRUE(IdentityOf(aside.c_str(), false).Same(IdentityOf(aside.c_str(), true)));
  EXPECT_FALSE(IdentityOf((dir / L"missing").c_str(), false).known);
}

TEST(FreeSpaceOfVolumeTest, AnswersTheSystemsCodeWhenItCannotTell) {
  std::uint64_t bytes = 0;
  EXPECT_EQ(FreeSpaceOfVolume(L"C:\\", &bytes), 0u);
  EXPECT_GT(bytes, 0u);
  ScopedFileCall<decltype(FileCalls::freeSpace)> fault(&FileCalls::freeSpace, NoFreeSpaceAnswer);
  EXPECT_EQ(FreeSpaceOfVolume(L"C:\\", &bytes), static_cast<Result>(ERROR_NOT_READY));
}

// Near the path limit, where "<file>_New_<n>" would not fit, the new
// content is still written in full beside the installed file and renamed
// over it (a shorter name in the same folder, else the long form of the
// name): a copy that fails leaves the installed file whole, one that works
// replaces it and leaves nothing beside it.
TEST(InstallFileTest, AllOrNothingHoldsNearThePathLimit) {
  ScratchDir dir(L"instnearlimit");
  const std::string big(512 * 1024, 'n');
  const std::wstring source = dir / L"new.dat";
  WriteText(source, big);
  struct Case {
    const char* name;
    std::size_t folderLength;  // of the target's folder; 0: the scratch folder
  };
  // A folder of 240 characters leaves room for "\_New_1" but not for a
  // long file name with "_New_1"; one of 254 leaves room for neither.
  const Case cases[] = {{"a shorter name beside", 0}, {"the long form", 254}};
  for (const Case& c : cases) {
    std::wstring folder = dir.Path();
    if (c.folderLength) {
      folder += L"\\" + std::wstring(c.folderLength - folder.size() - 1, L'f');
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << c.name;
    }
    const std::wstring target = folder + L"\\" + std::wstring(MAX_PATH - 3 - folder.size(), L'h');
    ASSERT_EQ(target.size(), static_cast<std::size_t>(MAX_PATH - 2)) << c.name;
    WriteText(target, "old");
    // The source cannot be read: the copy fails, the installed file stays.
    HANDLE holder = CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_NE(InstallFile(source.c_str(), target.c_str(), false), 0u) << c.name;
    CloseHandle(holder);
    EXPECT_EQ(ReadBytes(target), "old") << c.name << ": the installed file was lost";
    PendingRenames pending;
    EXPECT_EQ(InstallFile(source.c_str(), target.c_str(), false), 0u) << c.name;
    EXPECT_TRUE(ReadBytes(target) == big) << c.name;
    EXPECT_TRUE(pending.Added().empty()) << c.name;
    // Nothing is left beside it.
    std::size_t entries = 0;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    do {
      if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) ++entries;
    } while (FindNextFileW(search, &data));
    FindClose(search);
    EXPECT_EQ(entries, c.folderLength ? 1u : 2u) << c.name;  // the target (and the source)
  }
}

// A File step whose source is its target (a program installed from where
// it runs, a loaded library installed over itself), however the two are
// spelled: the file is in place already and stays untouched. Replacing it
// would move the source itself out of the way first.
TEST(InstallFileTest, ASourceThatIsItsTargetStaysUntouched) {
  ScratchDir dir(L"instself");
  const std::wstring file = dir / L"InUse.dll";
  WriteText(file, "library");
  // Held as a loaded library is: read, shared for reading only.
  HANDLE holder = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  wchar_t shortName[MAX_PATH] = L"";
  GetShortPathNameW(file.c_str(), shortName, MAX_PATH);
  std::wstring upper = file;
  for (wchar_t& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
  for (const std::wstring& spelling : {file, upper, std::wstring(shortName)}) {
    if (spelling.empty()) continue;
    PendingRenames pending;
    EXPECT_EQ(InstallFile(spelling.c_str(), file.c_str(), false), 0u) << spelling;
    EXPECT_EQ(InstallFile(file.c_str(), spelling.c_str(), true, Transfer::kMove), 0u) << spelling;
    EXPECT_EQ(ReadBytes(file), "library") << spelling;
    EXPECT_TRUE(pending.Added().empty()) << spelling;
    EXPECT_FALSE(Exists(file + L"_New_1"));
  }
  CloseHandle(holder);
}

TEST(InstallFileTest, EndsARunningTargetProgramFirst) {
  ScratchDir dir(L"instexe");
  ProcessGuard guard;
  const std::wstring target = dir / L"running_target.exe";
  ASSERT_TRUE(CopyFileW(HelperPath(L"test_runner.exe").c_str(), target.c_str(), FALSE));
  HANDLE process = guard.Start(target, L"", dir / L"mark.txt");
  ASSERT_TRUE(process);
  const std::wstring source = CopyWithTail(L"test_runner.exe", dir / L"new.exe", "NEW");
  PendingRenames pending;

  EXPECT_EQ(InstallFile(source.c_str(), target.c_str(), false), 0u);
  EXPECT_TRUE(HasEnded(process));
  EXPECT_TRUE(ReadBytes(target) == ReadBytes(source));
}

// A file another process holds open without sharing deletion can be neither
// deleted nor renamed. The deletion is arranged for the restart (the target
// moved to a temporary name, which is then deleted), the new content goes to
// "<target>_Discard_1", and at restart the target is deleted and the discard
// file takes its place. Wine behaves as Windows here; only the restart
// itself cannot be shown, so the test reads the restart list.
TEST(InstallFileTest, HeldTargetIsReplacedAtRestart) {
  ScratchDir dir(L"instheld");
  ProcessGuard guard;
  const std::wstring target = dir / L"held.dat";
  WriteText(target, "old");
  WriteText(target + L"_Discard_1", "earlier leftover");
  WriteText(dir / L"new.dat", "new");
  PendingRenames pending;
  HANDLE holder = guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + target + L"\"", dir / L"mark.txt");
  ASSERT_TRUE(holder);
  Sleep(300);  // the holder opens the file right after writing its mark
  ASSERT_FALSE(DeleteFileW(target.c_str()));

  EXPECT_EQ(InstallFile((dir / L"new.dat").c_str(), target.c_str(), false), 0u);
  const std::wstring discard = target + L"_Discard_2";
  EXPECT_EQ(ReadBytes(target), "old");
  EXPECT_EQ(ReadBytes(discard), "new");
  const auto added = pending.Added();
  EXPECT_TRUE(HasPending(added, NtName(target), L""));
  EXPECT_TRUE(HasPending(added, NtName(discard), NtName(target)));
}

// A file held open with deletion shared can be renamed: the old content is
// moved aside at once as "<target>_Discard_1" (deleted at restart) and the
// new file is in place. (Its DeleteFileW succeeds but the file stays until
// the holder closes it, as on Windows before version 10.)
TEST(InstallFileTest, RenamableTargetIsMovedAside) {
  ScratchDir dir(L"instaside");
  ProcessGuard guard;
  const std::wstring target = dir / L"inuse.dat";
  WriteText(target, "old");
  WriteText(dir / L"new.dat", "new");
  PendingRenames pending;
  HANDLE holder =
      guard.Start(HelperPath(L"test_runner.exe"), L"--hold-renamable \"" + target + L"\"", dir / L"mark.txt");
  ASSERT_TRUE(holder);
  Sleep(300);

  EXPECT_EQ(InstallFile((dir / L"new.dat").c_str(), target.c_str(), false), 0u);
  EXPECT_EQ(ReadBytes(target), "new");
  const std::wstring discard = target + L"_Discard_1";
  const auto added = pending.Added();
  EXPECT_EQ(ReadBytes(discard), "old");
  EXPECT_TRUE(HasPending(added, NtName(discard), L""));
}

// The discard name of a target near the path limit would not fit 260
// characters: the replacement is refused rather than made under a cut name.
TEST(InstallFileTest, DiscardNameBeyondThePathLimitIsRefused) {
  ScratchDir dir(L"instlong");
  ProcessGuard guard;
  const std::wstring target = dir / std::wstring(MAX_PATH - 4 - dir.Path().size(), L'h');
  ASSERT_LT(target.size(), static_cast<std::size_t>(MAX_PATH));
  WriteText(target, "old");
  WriteText(dir / L"new.dat", "new");
  PendingRenames pending;
  ASSERT_TRUE(guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + target + L"\"", dir / L"mark.txt"));
  Sleep(300);
  EXPECT_EQ(InstallFile((dir / L"new.dat").c_str(), target.c_str(), false), kErrFilenameTooLong);
  EXPECT_EQ(ReadBytes(target), "old");
}

// The access list of a file or folder in SDDL form ("" when unreadable).
std::wstring DaclText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return L"";
  LPWSTR text = nullptr;
  std::wstring result;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// Gives a folder a protected access list from SDDL text.
bool SetFolderDacl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  const bool ok = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                  SetNamedSecurityInfoW(const_cast<LPWSTR>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return ok;
}

// A file moved out of a folder only administrators can read (as the work
// folder is) must end with what its new folder gives, as a copy does. (Wine
// derives a file's access list from its mode bits, so there this shows
// that the permissions were reset and the file moved, not copied; on
// Windows the folders' lists below make the difference.)
TEST(InstallFileTest, MovesWhenAskedAndTakesTheNewFoldersPermissions) {
  ScratchDir dir(L"instmove");
  const std::wstring from = dir / L"from", to = dir / L"to";
  ASSERT_TRUE(CreateDirectoryW(from.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(to.c_str(), nullptr));
  ASSERT_TRUE(SetFolderDacl(from, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"));
  ASSERT_TRUE(SetFolderDacl(to, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)"));
  WriteText(to + L"\\made_here.txt", "reference");
  const std::wstring expected = DaclText(to + L"\\made_here.txt");
  ASSERT_FALSE(expected.empty());

  for (const Transfer how : {Transfer::kCopy, Transfer::kMove}) {
    const bool move = how == Transfer::kMove;
    const std::wstring source = from + (move ? L"\\moved.txt" : L"\\copied.txt");
    const std::wstring target = to + (move ? L"\\moved.txt" : L"\\copied.txt");
    WriteText(source, "payload");
    EXPECT_EQ(InstallFile(source.c_str(), target.c_str(), false, how), 0u);
    EXPECT_EQ(ReadBytes(target), "payload");
    EXPECT_EQ(Exists(source), !move);
    EXPECT_EQ(DaclText(target), expected) << (move ? "moved" : "copied");
  }
}

struct TreeTransferCase {
  Transfer how;
  bool sourceFilesStay;
};

class CopyDirectoryTreeTest : public ::testing::TestWithParam<TreeTransferCase> {};

TEST_P(CopyDirectoryTreeTest, CopiesOrMovesANestedTree) {
  ScratchDir dir(GetParam().how == Transfer::kMove ? L"movetree" : L"copytree");
  const std::wstring from = dir / L"from", to = dir / L"to";
  CreateDirectoryW(from.c_str(), nullptr);
  CreateDirectoryW((from + L"\\sub").c_str(), nullptr);
  CreateDirectoryW((from + L"\\sub\\deeper").c_str(), nullptr);
  CreateDirectoryW((from + L"\\v1.2").c_str(), nullptr);  // a folder with a full stop in its name
  CreateDirectoryW((from + L"\\empty").c_str(), nullptr);
  WriteText(from + L"\\top.txt", "top");
  WriteText(from + L"\\sub\\mid.txt", "mid");
  WriteText(from + L"\\sub\\deeper\\low.txt", "low");
  WriteText(from + L"\\v1.2\\dotted.txt", "dotted");
  CreateDirectoryW(to.c_str(), nullptr);
  // The target already has "sub", with a file of its own.
  CreateDirectoryW((to + L"\\sub").c_str(), nullptr);
  WriteText(to + L"\\sub\\kept.txt", "kept");

  EXPECT_EQ(CopyDirectoryTree((from + L"/").c_str(), to.c_str(), GetParam().how), 0u);
  EXPECT_EQ(ReadBytes(to + L"\\sub\\kept.txt"), "kept");
  EXPECT_EQ(ReadBytes(to + L"\\top.txt"), "top");
  EXPECT_EQ(ReadBytes(to + L"\\sub\\mid.txt"), "mid");
  EXPECT_EQ(ReadBytes(to + L"\\sub\\deeper\\low.txt"), "low");
  EXPECT_EQ(ReadBytes(to + L"\\v1.2\\dotted.txt"), "dotted");
  EXPECT_TRUE(IsDirectory((to + L"\\empty").c_str()));
  for (const wchar_t* file : {L"\\top.txt", L"\\sub\\mid.txt", L"\\sub\\deeper\\low.txt", L"\\v1.2\\dotted.txt"})
    EXPECT_EQ(Exists(from + file), GetParam().sourceFilesStay) << file;
  // A folder the target lacked moved whole ("sub\\deeper" too); one it had
  // took the files one by one and stays.
  for (const wchar_t* folder : {L"\\sub\\deeper", L"\\v1.2", L"\\empty"})
    EXPECT_EQ(Exists(from + folder), GetParam().sourceFilesStay) << folder;
  EXPECT_TRUE(Exists(from + L"\\sub"));
}

INSTANTIATE_TEST_SUITE_P(Transfers, CopyDirectoryTreeTest,
                         ::testing::Values(TreeTransferCase{Transfer::kCopy, true},
                                           TreeTransferCase{Transfer::kMove, false}));

TEST(CopyDirectoryTreeArgumentsTest, ArgumentChecks) {
  ScratchDir dir(L"copyargs");
  WriteText(dir / L"file.txt", "x");
  EXPECT_EQ(CopyDirectoryTree(nullptr, dir.Path().c_str()), kErrInvalidArg);
  EXPECT_EQ(CopyDirectoryTree(dir.Path().c_str(), L""), kErrInvalidArg);
  EXPECT_EQ(CopyDirectoryTree((dir / L"missing").c_str(), (dir / L"to").c_str()), 2u);
  EXPECT_EQ(CopyDirectoryTree((dir / L"file.txt").c_str(), (dir / L"to").c_str()), kErrInvalidArg);
}

TEST(CopyDirectoryTreeArgumentsTest, RefusesNamesBeyondThePathLimit) {
  ScratchDir dir(L"copylong");
  const std::wstring from = dir / L"from";
  CreateDirectoryW(from.c_str(), nullptr);
  WriteText(from + L"\\" + std::wstring(40, L'n') + L".txt", "x");
  const std::wstring to = dir / std::wstring(MAX_PATH - dir.Path().size() - 20, L't');
  CreateDirectoryW(to.c_str(), nullptr);
  EXPECT_EQ(CopyDirectoryTree(from.c_str(), to.c_str()), kErrFilenameTooLong);
}

TEST(DeleteFileOrDeferTest, ArgumentsAndMissingFiles) {
  ScratchDir dir(L"delargs");
  EXPECT_EQ(DeleteFileOrDefer(nullptr), kErrInvalidArg);
  EXPECT_EQ(DeleteFileOrDefer(L"C:\\"), kErrInvalidArg);
  EXPECT_EQ(DeleteFileOrDefer((dir / L"missing.txt").c_str()), 0u);
  EXPECT_EQ(DeleteFileOrDefer(dir.Path().c_str()), kErrInvalidArg);
  WriteText(dir / L"plain.txt", "x");
  SetFileAttributesW((dir / L"plain.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(DeleteFileOrDefer((dir / L"plain.txt").c_str()), 0u);
  EXPECT_FALSE(Exists(dir / L"plain.txt"));
}

// A held file stays; it is moved to a temporary name in the Windows TEMP
// folder at restart, and that name is deleted after it.
TEST(DeleteFileOrDeferTest, LockedFileIsDeletedAtRestart) {
  ScratchDir dir(L"dellocked");
  ProcessGuard guard;
  const std::wstring file = dir / L"locked.dat";
  WriteText(file, "locked");
  PendingRenames pending;
  HANDLE holder = guard.Start(HelperPath(L"test_runner.exe"), L"--hold \"" + file + L"\"", dir / L"mark.txt");
  ASSERT_TRUE(holder);
  Sleep(300);

  EXPECT_EQ(DeleteFileOrDefer(file.c_str()), 0u);
  EXPECT_TRUE(Exists(file));
  const auto added = pending.Added();
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(_wcsicmp(added[0].first.c_str(), NtName(file).c_str()), 0);
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring tempName = added[0].second;
  EXPECT_EQ(_wcsnicmp(tempName.c_str(), NtName(std::wstring(windows) + L"\\TEMP\\_@").c_str(),
                      NtName(std::wstring(windows) + L"\\TEMP\\_@").size()),
            0)
      << tempName;
  EXPECT_EQ(added[1].first, tempName);
  EXPECT_EQ(added[1].second, L"");
}

// Whether a folder's own security lets nobody but administrators change
// what it holds: the rule that decides whether a folder may be left for a
// restart-time deletion by path (elsewhere a user could put a link there).
TEST(OnlyAdministratorsMayTest, ReadsOwnerAndListForTheRightsAsked) {
  const std::wstring installer = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  // The rights that change what a folder holds.
  const std::uint32_t kChanges = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                 WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  struct Case {
    const char* name;
    std::wstring sddl;
    bool administratorsOnly;
  };
  const Case cases[] = {
      {"administrators only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", true},
      {"Program Files",
       L"O:" + installer + L"D:P(A;;FA;;;" + installer + L")(A;CIIO;GA;;;" + installer +
           L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
           L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
       true},
      {"users may change", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)", false},
      {"the Windows folder's Temp", L"O:SYD:P(A;CI;0x100026;;;BU)(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
       false},
      {"a user's profile", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-1-2-3-1001)",
       false},
      {"a user's own folder", L"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false},
      {"no owner read", L"D:P(A;OICI;FA;;;SY)", false},
  };
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                     nullptr))
        << c.name;
    EXPECT_EQ(OnlyAdministratorsMay(descriptor, kChanges), c.administratorsOnly) << c.name;
    LocalFree(descriptor);
  }
  EXPECT_FALSE(OnlyAdministratorsMay(nullptr, kChanges));
  // No list at all admits everyone.
  const testsupport::OpenToEveryone open;
  EXPECT_FALSE(OnlyAdministratorsMay(&open.descriptor, kChanges));
}

TEST(DeleteDirectoryTreeTest, RemovesTheWholeTree) {
  ScratchDir dir(L"deltree");
  const std::wstring root = dir / L"tree";
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"\\a").c_str(), nullptr);
  CreateDirectoryW((root + L"\\a\\b").c_str(), nullptr);
  WriteText(root + L"\\one.txt", "1");
  WriteText(root + L"\\a\\b\\two.txt", "2");
  SetFileAttributesW((root + L"\\a\\b\\two.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(DeleteDirectoryTree(root.c_str()), 0u);
  EXPECT_FALSE(Exists(root));
  EXPECT_EQ(DeleteDirectoryTree(root.c_str()), 0u);  // nothing there

  // Written with a final backslash, as a script may write a folder.
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"\\a").c_str(), nullptr);
  WriteText(root + L"\\a\\x.txt", "x");
  EXPECT_EQ(DeleteDirectoryTree((root + L"\\").c_str()), 0u);
  EXPECT_FALSE(Exists(root));
}

// Links inside a tree, or the tree itself being a link, are removed as
// links: what they point to keeps every file.
enum class LinkKind { Junction, DirectorySymlink, FileSymlink };


bool MakeWindowsLink(LinkKind kind, const std::wstring& link, const std::wstring& target) {
  switch (kind) {
    case LinkKind::Junction:
      if (MakeJunction(link, target)) return true;
      RemoveDirectoryW(link.c_str());
      return false;
    case LinkKind::DirectorySymlink:
      return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) != FALSE;
    case LinkKind::FileSymlink:
      return CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) != FALSE;
  }
  return false;
}

bool IsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

struct LinkCase {
  const char* name;
  LinkKind kind;
  bool treeIsTheLink;  // the path handed over is the link itself
};

class DeleteDirectoryTreeLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeleteDirectoryTreeLinkTest, RemovesTheLinkAndKeepsItsTarget) {
  const LinkCase& c = GetParam();
  ScratchDir dir(L"dellink");
  // The folder a local user wants deleted, with a read-only file in it.
  const std::wstring victim = dir / L"victim";
  ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
  CreateDirectoryW((victim + L"\\sub").c_str(), nullptr);
  WriteText(victim + L"\\keep.txt", "keep");
  WriteText(victim + L"\\sub\\deep.txt", "deep");
  SetFileAttributesW((victim + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  const std::wstring target = c.kind == LinkKind::FileSymlink ? victim + L"\\keep.txt" : victim;

  const std::wstring tree = dir / L"tree";
  std::wstring link;
  if (c.treeIsTheLink) {
    link = tree;
  } else {
    ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
    WriteText(tree + L"\\own.txt", "own");
    link = tree + L"\\link";
  }
  // (Wine's CreateSymbolicLinkW answers TRUE and makes nothing.)
  const bool windowsLink = MakeWindowsLink(c.kind, link, target) && IsLink(link);
  if (!windowsLink && c.kind == LinkKind::FileSymlink) {
    // Wine 8.0 shows a host link to a file as a plain file and, whatever
    // removes or renames that name, acts on the file it points to.
    GTEST_SKIP() << "Wine cannot show a link to a file as a link";
  }
  if (!windowsLink && !MakeHostLink(link, target)) GTEST_SKIP() << "no way to make a " << c.name << " here";
  // Through the link the victim's files are reachable: a walk would find them.
  if (c.kind != LinkKind::FileSymlink) {
    ASSERT_TRUE(Exists(link + L"\\keep.txt"));
  }

  PendingRenames pending;
  const Result result = DeleteDirectoryTree(tree.c_str());
  EXPECT_TRUE(Exists(victim + L"\\keep.txt")) << "the link's target lost its files";
  EXPECT_TRUE(Exists(victim + L"\\sub\\deep.txt")) << "the link's target lost its files";
  EXPECT_EQ(ReadBytes(victim + L"\\keep.txt"), "keep");
  if (windowsLink) {
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(Exists(link)) << "the link itself is removed";
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(pending.Added().empty()) << "nothing needs a restart";
  } else {
    // Wine opens a host link's target even when asked for the link itself,
    // and cannot remove such a link as a link: where it is still there, its
    // name is left for the next restart.
    EXPECT_EQ(result, 0u);
    if (Exists(link)) {
      EXPECT_TRUE(IsLink(link) || c.kind == LinkKind::FileSymlink);
      EXPECT_TRUE(HasPending(pending.Added(), NtName(link), L"")) << "the link is left for the restart";
      if (!c.treeIsTheLink) {
        EXPECT_TRUE(HasPending(pending.Added(), NtName(tree), L"")) << "the tree is left for the restart";
      }
    } else {
      EXPECT_FALSE(Exists(tree));
    }
  }
  // A link still there is removed before the scratch folder's clean-up walks it.
  if (Exists(link)) RemoveHostLink(link);
  SetFileAttributesW((victim + L"\\keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Links, DeleteDirectoryTreeLinkTest,
    ::testing::Values(LinkCase{"junction inside", LinkKind::Junction, false},
                      LinkCase{"directory symlink inside", LinkKind::DirectorySymlink, false},
                      LinkCase{"file symlink inside", LinkKind::FileSymlink, false},
                      LinkCase{"junction as the tree", LinkKind::Junction, true},
                      LinkCase{"directory symlink as the tree", LinkKind::DirectorySymlink, true}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(DeleteDirectoryTreeTest, FilePathIsScheduledForRestart) {
  ScratchDir dir(L"delfilepath");
  const std::wstring file = dir / L"file.txt";
  WriteText(file, "x");
  PendingRenames pending;
  EXPECT_EQ(DeleteDirectoryTree(file.c_str()), 0u);
  EXPECT_TRUE(Exists(file));
  EXPECT_TRUE(HasPending(pending.Added(), NtName(file), L""));
}

// A folder that is another program's current folder cannot be opened for
// deletion (a command prompt left in the install folder): its contents go
// all the same, and it and the folders holding it go at the next restart,
// counted, so the run asks for one.
TEST(DeleteDirectoryTreeTest, AFolderThatIsAnotherProgramsCurrentFolderGoesAtRestart) {
  for (const wchar_t* level : {L"\\sub", L""}) {
    ScratchDir dir(L"delcwd");
    const std::wstring root = dir / L"tree";
    const std::wstring held = root + level;
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(held.c_str(), nullptr);
    CreateDirectoryW((held + L"\\inner").c_str(), nullptr);
    WriteText(held + L"\\inner\\a.txt", "a");
    WriteText(held + L"\\b.txt", "b");
    WriteText(root + L"\\c.txt", "c");

    ProcessGuard guard;
    const std::wstring runner = HelperPath(L"test_runner.exe");
    const std::wstring mark = dir / L"mark.txt";
    guard.Watch(mark);
    ProcessStart how;
    how.application = runner.c_str();
    how.directory = held.c_str();
    StartedProcess started;
    ASSERT_EQ(StartProcess(how, L"\"" + runner + L"\" --mark \"" + mark + L"\" --life 30000", &started), 0u);
    ASSERT_TRUE(testsupport::WaitForMark(mark, L"pid="));

    PendingRenames pending;
    const std::uint32_t before = RestartDeferralCount();
    EXPECT_EQ(DeleteDirectoryTree(root.c_str()), 0u) << level;
    EXPECT_FALSE(Exists(held + L"\\inner")) << level;
    EXPECT_FALSE(Exists(held + L"\\b.txt")) << level;
    EXPECT_FALSE(Exists(root + L"\\c.txt")) << level;
    EXPECT_TRUE(HasPending(pending.Added(), NtName(held), L"")) << level;
    EXPECT_TRUE(HasPending(pending.Added(), NtName(root), L"")) << level;
    EXPECT_EQ(RestartDeferralCount() - before, pending.Added().size()) << level;
    TerminateProcess(started.process.get(), 0);
    WaitForSingleObject(started.process.get(), 10000);
  }
}

// A child whose path reaches 260 characters cannot be deleted here; the
// folders holding it cannot go at restart either, so none is scheduled and
// the failure is answered.
TEST(DeleteDirectoryTreeTest, ChildBeyondThePathLimitIsAFailure) {
  for (const wchar_t* level : {L"", L"\\sub"}) {
    ScratchDir dir(L"dellong");
    const std::wstring root = dir / L"tree";
    const std::wstring holder = root + level;
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(holder.c_str(), nullptr);
    WriteText(root + L"\\short.txt", "s");
    const std::wstring longChild = holder + L"\\" + std::wstring(MAX_PATH - holder.size(), L'n') + L".txt";
    const std::wstring longPath = L"\\\\?\\" + longChild;
    HANDLE h = CreateFileW(longPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    PendingRenames pending;
    EXPECT_EQ(DeleteDirectoryTree(root.c_str()), kErrFilenameTooLong) << std::wstring(level).size();
    EXPECT_TRUE(Exists(holder));
    EXPECT_FALSE(Exists(root + L"\\short.txt")) << "what can go, goes";
    EXPECT_TRUE(pending.Added().empty()) << "a folder that is not empty cannot go at restart";
    DeleteFileW(longPath.c_str());
  }
}

}  // namespace
