// Adds the product's root certificate to the NSS databases of the current
// user's first Firefox profile, with the NSS tool (certutil.exe) and the spawn
// tool (wSpawn.exe) that the package ships in its tool folder. Every failure
// ends quietly: the installation never fails because of Firefox.
#pragma once

#include <string>

#include "base/platform.h"

// 1 when a root certificate file was found in the tool folder and the
// databases were processed; 0 otherwise, also when the profile folder or the
// certificate file name cannot be written in the ANSI code page.
int InstallFirefoxRootCertificate(const wchar_t* toolFolder);

// The uninstall counterpart: deletes the certificate (by its nickname) from
// the profile's databases and adds nothing. 1 when the databases were
// processed; 0 otherwise.
int RemoveFirefoxRootCertificate(const wchar_t* toolFolder);

// The folder of profile "Profile0" (empty, with true, when Firefox has no
// profile list) and whether it holds the SQLite database "cert9.db".
bool FindFirefoxProfile(wchar_t (&profileFolder)[MAX_PATH], bool* hasCert9);

// Deletes, adds and lists the certificate under its nickname in one of the
// two database formats. 1 when the final listing shows the nickname.
// Every command starts the NSS tool of the tool folder by its full path,
// and every path in it is quoted.
int UpdateNssDatabase(const wchar_t* toolFolder, const char* certificateFile, const char* profileFolder, bool sqlite);

// Deletes the certificate from one of the two database formats; 1 when the
// command ran.
int RemoveFromNssDatabase(const wchar_t* toolFolder, const char* profileFolder, bool sqlite);

// Runs `commandLine` hidden with `application` (a full path) as the program
// and waits for it: 1 when it ran to its end, 2 when it did not start.
int RunHidden(const wchar_t* application, const char* commandLine);

// Runs `commandLine` through the spawn tool at `spawnTool` (a full path),
// collecting the inner command's output from the tool's record stream:
// 1 when the tool ended with exit code 0, 2 otherwise.
int RunCapturingOutput(const wchar_t* spawnTool, const char* commandLine, std::string* output);

// The record stream of the spawn tool: a 4-byte little-endian length and that
// many bytes of output per record; a zero length ends the stream.
bool WriteSpawnRecord(HANDLE pipe, const void* bytes, DWORD length);
