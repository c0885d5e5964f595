// The DLL search restriction and the delay-loaded imports under Wine. This
// program links crypt32 and version.dll the way the engine does (through
// the delay-import libraries), so neither is loaded before its first use.
#include "app/dll_search.h"

#include "base/platform.h"  // windows.h first
#include "sysops/platform.h"
#include "tests/sysops/wine_support.h"

#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlwapi.h>
#include <wincrypt.h>
#include <winver.h>

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <string>
#include <vector>

namespace {

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  return std::wstring(path, n < MAX_PATH ? n : 0);
}

std::wstring FolderOfModule(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  PathRemoveFileSpecW(path);
  return path;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The DLL names of this program's load-time import table, in lower case.
std::vector<std::string> LoadTimeImports() {
  const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::vector<std::string> names;
  if (dir.VirtualAddress == 0) return names;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       entry->Name != 0; ++entry) {
    std::string name = reinterpret_cast<const char*>(base + entry->Name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    names.push_back(name);
  }
  return names;
}

// Runs first: the DLL beside the program is found before the restriction
// and not after it, while its full path still loads it.
TEST(DllSearchTest, RestrictionKeepsDllsBesideTheProgramOut) {
  HMODULE before = LoadLibraryW(L"app_dll_probe.dll");
  ASSERT_NE(before, nullptr) << "the probe DLL is built beside the program";
  FreeLibrary(before);
  ASSERT_EQ(GetModuleHandleW(L"app_dll_probe.dll"), nullptr);

  RestrictDllSearchPath();
  EXPECT_EQ(LoadLibraryW(L"app_dll_probe.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  const std::wstring full = FolderOfModule(nullptr) + L"\\app_dll_probe.dll";
  HMODULE byPath = LoadLibraryW(full.c_str());
  EXPECT_NE(byPath, nullptr);
  if (byPath != nullptr) FreeLibrary(byPath);
  RestrictDllSearchPath();  // a second call is harmless
}

// A file action switches the file-system redirection of its thread off; on
// a 64-bit system that thread's system folder then holds the 64-bit DLLs. A
// DLL loaded on first use then (version.dll for a version compare) must
// still come from the folder of this program's bitness. A probe DLL in the
// 32-bit system folder, and a file of the same name that is no library in
// the 64-bit one, show which folder the load took.
TEST(DllSearchTest, SystemLibraryLoadsWhileRedirectionIsOff) {
  if (!IsRunningUnderWow64()) GTEST_SKIP() << "redirection exists for 32-bit programs on 64-bit systems only";
  const char* const name = "setup_redirection_probe.dll";
  const std::wstring path = SystemFolder() + L"\\setup_redirection_probe.dll";
  ASSERT_TRUE(CopyFileW((FolderOfModule(nullptr) + L"\\app_dll_probe.dll").c_str(), path.c_str(), FALSE));
  HMODULE module = nullptr;
  {
    const FsRedirectionOff redirection;
    testsupport::WriteText(path, "not a library");  // the 64-bit system folder
    module = LoadSystemLibrary(name);
    DeleteFileW(path.c_str());
  }
  ASSERT_NE(module, nullptr);
  using ProbeFn = int (*)();
  auto probe = reinterpret_cast<ProbeFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProbeValue")));
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe(), 42);
  FreeLibrary(module);
  DeleteFileW(path.c_str());
}

// Not loaded at start; loaded from the system folder on first use, after
// the restriction, and the functions work.
TEST(DllSearchTest, DelayLoadedDllsComeFromTheSystemFolderOnFirstUse) {
  RestrictDllSearchPath();
  // Wine's own advapi32 imports version.dll, so only crypt32 shows that
  // nothing was loaded at start; the import table below shows both.
  EXPECT_EQ(GetModuleHandleW(L"crypt32.dll"), nullptr);

  const std::wstring kernel = SystemFolder() + L"\\kernel32.dll";
  DWORD handle = 0;
  EXPECT_GT(GetFileVersionInfoSizeW(kernel.c_str(), &handle), 0u);

  const BYTE bytes[] = {'a', 'b', 'c'};
  char text[16] = {};
  DWORD size = sizeof(text);
  ASSERT_TRUE(CryptBinaryToStringA(bytes, sizeof(bytes), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                                   text, &size));
  EXPECT_STREQ(text, "YWJj");

  const std::vector<std::string> imports = LoadTimeImports();
  EXPECT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end());
  for (const char* delayed : {"version.dll", "crypt32.dll"}) {
    EXPECT_EQ(std::find(imports.begin(), imports.end(), delayed), imports.end()) << delayed;
  }

  for (const wchar_t* name : {L"version.dll", L"crypt32.dll"}) {
    HMODULE module = GetModuleHandleW(name);
    ASSERT_NE(module, nullptr) << Narrow(name);
    EXPECT_EQ(CompareStringOrdinal(FolderOfModule(module).c_str(), -1, SystemFolder().c_str(), -1, TRUE),
              CSTR_EQUAL)
        << Narrow(FolderOfModule(module));
  }
}

// Common controls 6 live in the side-by-side store, chosen by the engine's
// manifest: a delay-loaded comctl32 follows that redirection instead of
// taking the system folder's older version by its full path.
TEST(DllSearchTest, DelayLoadedDllFollowsSideBySideRedirection) {
  RestrictDllSearchPath();
  testsupport::ScratchDir dir(L"actctx");
  const std::wstring manifest = dir / L"controls.manifest";
  testsupport::WriteText(manifest,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
      "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
      "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>\n"
      "</assembly>\n");
  ACTCTXW request{};
  request.cbSize = sizeof(request);
  request.lpSource = manifest.c_str();
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context, &cookie));

  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  EXPECT_TRUE(InitCommonControlsEx(&controls));
  // Within the context the name stands for the side-by-side assembly.
  HMODULE module = GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(module, nullptr);
  std::wstring folder = FolderOfModule(module);
  for (wchar_t& c : folder) c = static_cast<wchar_t>(towlower(c));
  EXPECT_NE(folder.find(L"\\winsxs\\"), std::wstring::npos) << Narrow(folder);

  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);
}

}  // namespace
