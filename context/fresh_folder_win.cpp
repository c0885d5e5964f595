#include "context/fresh_folder.h"

#include <sddl.h>
#include <wincrypt.h>

#include <cstdio>
#include <memory>

#include "base/win_handle.h"
#include "sysops/platform.h"

namespace {

constexpr int kMaxDraws = 64;

UniqueLocalMemory AdministratorsOnlyDescriptor() {
  const WStr sddl = AdministratorsOnlySecurityText();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (sddl.empty() ||
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return UniqueLocalMemory();
  return UniqueLocalMemory(descriptor);
}

}  // namespace

WStr AdministratorsOnlySecurityText() { return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"; }

bool IsLocalSystem() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  UniqueKernelHandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0 || size > 4096) return false;
  std::unique_ptr<BYTE[]> buffer(new BYTE[size]);
  if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return false;
  return IsWellKnownSid(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, WinLocalSystemSid) != FALSE;
}

WStr FreshFolderParent(bool system) {
  wchar_t buffer[MAX_PATH];
  if (!system) {
    const DWORD n = GetTempPathW(MAX_PATH, buffer);
    return (n == 0 || n >= MAX_PATH) ? WStr() : WStr(buffer, n);
  }
  const WStr windows = WindowsDirectory();
  if (windows.empty()) return {};
  const WStr systemTemp = windows + L"\\SystemTemp";
  const DWORD attributes = GetFileAttributesW(systemTemp.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
      !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return systemTemp + L"\\";
  return windows + L"\\Temp\\";
}

bool CryptoRandom32(std::uint32_t* value) {
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
    return false;
  const bool ok = CryptGenRandom(provider, sizeof *value, reinterpret_cast<BYTE*>(value)) != FALSE;
  CryptReleaseContext(provider, 0);
  return ok;
}

Result CreateFreshFolder(const WStr& parent, const WChar* stem, bool restricted, WStr* folder, std::uint32_t* number) {
  if (!stem || !folder || !number) return kErrInvalidArg;
  UniqueLocalMemory descriptor;
  if (restricted) {
    descriptor = AdministratorsOnlyDescriptor();
    if (!descriptor) return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, descriptor.get(), FALSE};
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    std::uint32_t n = 0;
    if (!CryptoRandom32(&n)) return GetLastError() ? GetLastError() : ERROR_GEN_FAILURE;
    wchar_t digits[9];
    std::swprintf(digits, 9, L"%08X", n);
    WStr path = parent + stem + digits;
    if (path.size() + 1 >= kMaxPath) return kErrFilenameTooLong;
    if (CreateDirectoryW(path.c_str(), restricted ? &sa : nullptr)) {
      *folder = std::move(path);
      *number = n;
      return kOk;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_ALREADY_EXISTS;
}
