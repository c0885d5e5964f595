// The files of the package the Firefox step uses: one rule for the step
// itself and for the authoring tools, which must not call them unused.
#pragma once

#include "base/platform.h"
#include "package/package_layout.h"

// The step's tool folder below the work folder (which ends with "\").
constexpr const char* kFirefoxToolFolder = kFirefoxPackagePath + 1;
// The NSS certificate database tool, and the spawn tool that runs it and
// hands its output back, both in the tool folder.
constexpr WChar kNssToolName[] = WS("certutil.exe");
constexpr WChar kSpawnToolName[] = WS("wSpawn.exe");

// Whether the step takes the entry at `fullPath` (the tool folder, "\",
// the entry's name) for the product's root certificate: the path holds
// ".cer" (letter case as written) and the name "root" (any letter case).
// The first such entry of the folder's listing is the one installed.
bool IsRootCertificatePath(WStrView fullPath);

// Whether the step reads a file of the tool folder by this name: every file
// directly in the folder. Besides the two tools and the certificate, the
// NSS tool loads the NSS libraries from its own folder, so none of them may
// be left out; files in folders below it are not the step's.
bool FirefoxStepReads(WStrView pathInToolFolder);
