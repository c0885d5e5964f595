// Owners of the certificate kinds (<wincrypt.h>) for the Windows side of the
// system operations; the kinds <windows.h> declares are in base/win_handle.h.
#pragma once

#include "base/platform.h"  // windows.h first

#include <wincrypt.h>

#include "base/win_handle.h"

inline void CloseCertStore(HCERTSTORE store) { CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG); }
inline void FreeCertContext(PCCERT_CONTEXT context) { CertFreeCertificateContext(context); }

// A certificate store; closed with every context taken from it released.
using UniqueCertStore = UniqueHandle<NullHandleTraits<HCERTSTORE, CloseCertStore>>;
// A certificate context.
using UniqueCertContext = UniqueHandle<NullHandleTraits<PCCERT_CONTEXT, FreeCertContext>>;
