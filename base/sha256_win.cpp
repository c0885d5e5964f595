// SHA-256 by CryptoAPI (the AES provider, which every supported Windows
// has and which Wine implements).
#include "base/sha256.h"

#include <algorithm>

#include "base/platform.h"
#include "base/win_handle.h"

#include <wincrypt.h>

namespace {

// CryptoAPI's handles are numbers: zero is empty.
template <class T, auto CloseFunction>
struct ZeroHandleTraits {
  using Type = T;
  static Type Invalid() { return 0; }
  static bool IsValid(Type handle) { return handle != 0; }
  static void Close(Type handle) { CloseFunction(handle); }
};
void ReleaseProvider(HCRYPTPROV provider) { CryptReleaseContext(provider, 0); }
using UniqueProvider = UniqueHandle<ZeroHandleTraits<HCRYPTPROV, ReleaseProvider>>;
void DestroyHash(HCRYPTHASH hash) { CryptDestroyHash(hash); }
using UniqueHash = UniqueHandle<ZeroHandleTraits<HCRYPTHASH, DestroyHash>>;

}  // namespace

Sha256Digest Sha256(const std::uint8_t* bytes, std::size_t size) {
  Sha256Digest digest{};
  UniqueProvider provider;
  UniqueHash hash;
  if (!CryptAcquireContextW(provider.put(), nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptCreateHash(provider.get(), CALG_SHA_256, 0, 0, hash.put()))
    return digest;
  // CryptHashData takes at most 4 GiB - 1 at a time.
  for (std::size_t done = 0; done < size;) {
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(size - done, 0x40000000));
    if (!CryptHashData(hash.get(), bytes + done, part, 0)) return Sha256Digest{};
    done += part;
  }
  DWORD length = static_cast<DWORD>(digest.size());
  if (!CryptGetHashParam(hash.get(), HP_HASHVAL, digest.data(), &length, 0) || length != digest.size())
    return Sha256Digest{};
  return digest;
}
