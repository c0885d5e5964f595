// A COM server DLL whose self-registration leaves a mark:
// HKCU\Software\SetupTests, value "DllServer".
#include <windows.h>

#include <cwchar>

namespace {
HRESULT WriteMark(const wchar_t* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\SetupTests", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  RegSetValueExW(key, L"DllServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return S_OK;
}
}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() { return WriteMark(L"registered"); }
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return WriteMark(L"unregistered"); }
