// Fresh folders for code an elevated installer runs: names drawn from the
// system's cryptographic random source, each folder created exclusively (a
// name already taken is never reused: another is drawn), and, for an
// elevated run, closed to everyone but Administrators and SYSTEM from the
// moment it exists.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

// The security of such a folder: full access for SYSTEM and Administrators,
// inherited by everything below, nothing else (not the user who started the
// run), nothing inherited from above ("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)").
WStr AdministratorsOnlySecurityText();

// True when this process runs as the local system account.
bool IsLocalSystem();

// The folder fresh folders are made in, with a final backslash: the user's
// temporary folder, or for a run as SYSTEM the system's own ("SystemTemp"
// where the system has it, else "Temp" below the Windows folder), which no
// environment variable can name.
WStr FreshFolderParent(bool system);

// A number from the system's cryptographic random source.
bool CryptoRandom32(std::uint32_t* value);

// Creates `parent` + `stem` + eight upper-case hex digits (parent ends with
// a backslash). On success `folder` holds the path without a trailing
// backslash and `number` the digits' value. 206 when the path would exceed
// 260 characters.
Result CreateFreshFolder(const WStr& parent, const WChar* stem, bool restricted, WStr* folder, std::uint32_t* number);
