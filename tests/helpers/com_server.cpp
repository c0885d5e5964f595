// A COM server DLL whose self-registration leaves a mark: value "DllServer"
// of HKCU\Software\SetupTestMarks\<this DLL's file name>, so tests running
// side by side each read their own copy's mark.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {
HMODULE g_self;

HRESULT WriteMark(const wchar_t* text) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(g_self, path, MAX_PATH);
  const wchar_t* name = std::wcsrchr(path, L'\\');
  std::wstring keyPath = std::wstring(L"Software\\SetupTestMarks\\") + (name ? name + 1 : path);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return E_FAIL;
  RegSetValueExW(key, L"DllServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return S_OK;
}
}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() { return WriteMark(L"registered"); }
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return WriteMark(L"unregistered"); }
