// Owners of the certificate kinds (<wincrypt.h>) for the Windows side of the
// system operations; the kinds <windows.h> declares are in base/win_handle.h.
#pragma once

#include "base/platform.h"  // windows.h first

#include <wincrypt.h>

#include "base/win_handle.h"

// A certificate store; closed with every context taken from it released.
struct CertStoreTraits {
  using Type = HCERTSTORE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type store) { return store != nullptr; }
  static void Close(Type store) { CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG); }
};
using UniqueCertStore = UniqueHandle<CertStoreTraits>;

// A certificate context.
struct CertContextTraits {
  using Type = PCCERT_CONTEXT;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type context) { return context != nullptr; }
  static void Close(Type context) { CertFreeCertificateContext(context); }
};
using UniqueCertContext = UniqueHandle<CertContextTraits>;
