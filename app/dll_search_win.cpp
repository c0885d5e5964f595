#include "app/dll_search.h"

#include "base/platform.h"
#include "base/win_handle.h"
#include "sysops/platform.h"

#include <delayimp.h>

#include <string>

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// Loads a delay-imported DLL (an ANSI file name without a folder, as the
// import table holds it) from the system folder by its full path. Returns
// null when that cannot be done; the helper then tries its own LoadLibraryA,
// which RestrictDllSearchPath has confined to the system folder.
HMODULE LoadFromSystemFolder(const char* dllName) {
  if (dllName == nullptr || *dllName == '\0') return nullptr;
  std::wstring name;
  for (const char* p = dllName; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    // Import names are plain ASCII file names; anything else is not ours to load.
    if (c >= 0x80 || c == '\\' || c == '/' || c == ':') return nullptr;
    name.push_back(static_cast<wchar_t>(c));
  }
  const UINT length = GetSystemDirectoryW(nullptr, 0);
  if (length == 0) return nullptr;
  std::wstring path(length, L'\0');
  const UINT written = GetSystemDirectoryW(&path[0], length);
  if (written == 0 || written >= length) return nullptr;
  path.resize(written);
  if (path.back() != L'\\') path.push_back(L'\\');
  path += name;
  // The DLL's own dependencies are searched from its folder first.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// True when the active activation context redirects the DLL to a
// side-by-side assembly (the manifest's common controls 6): a load by full
// path would bypass that and get the system folder's older version.
bool RedirectedSideBySide(const char* dllName) {
  std::wstring name;
  for (const char* p = dllName; *p != '\0'; ++p) name.push_back(static_cast<unsigned char>(*p));
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof(data);
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                  name.c_str(), &data) != FALSE;
}

struct LoadRequest {
  const char* dllName;
  HMODULE module;
};

DWORD WINAPI LoadOnFreshThread(LPVOID param) {
  auto* request = static_cast<LoadRequest*>(param);
  request->module = LoadFromSystemFolder(request->dllName);
  return 0;
}

FARPROC WINAPI NotifyHook(unsigned notify, PDelayLoadInfo info) {
  if (notify != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  // The helper's load by name follows the side-by-side redirection, which
  // only ever reaches the system's assembly store.
  if (RedirectedSideBySide(info->szDll)) return nullptr;
  HMODULE module = LoadSystemLibrary(info->szDll);
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

// The delay-load helper asks this hook before it loads a DLL; a module
// returned here is used as is, so every delay-imported DLL comes from the
// system folder whatever the search order of the process is.
PfnDliHook __pfnDliNotifyHook2 = NotifyHook;  // declared extern "C" by <delayimp.h>

// Under WOW64 the calling thread may have switched file-system redirection
// off (the file and registry actions do): its system folder then holds the
// 64-bit DLLs. Redirection is a per-thread state, so the load runs on a new
// thread, which always starts with it on.
HMODULE LoadSystemLibrary(const char* dllName) {
  static const bool wow64 = IsRunningUnderWow64();
  if (!wow64) return LoadFromSystemFolder(dllName);
  LoadRequest request{dllName, nullptr};
  UniqueKernelHandle thread(CreateThread(nullptr, 0, LoadOnFreshThread, &request, 0, nullptr));
  if (!thread) return nullptr;
  WaitForSingleObject(thread.get(), INFINITE);
  return request.module;
}

void RestrictDllSearchPath() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto setDefault = kernel == nullptr
      ? nullptr
      : reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Older systems: at least the current folder leaves the search.
  SetDllDirectoryW(L"");
}
