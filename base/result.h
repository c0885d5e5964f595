// Result codes of the engine's lower layers: 0 is success, a failing Win32
// call's error code or a COM call's HRESULT is passed on unchanged, and the
// engine's own conditions use the codes below.
#pragma once

#include <cstdint>

using Result = std::uint32_t;

constexpr Result kOk = 0;
constexpr Result kErrWaitFailed = 0xE0600001;     // a wait timed out or failed
constexpr Result kErrNoMemory = 0xE0600002;       // out of memory, or a fixed store is full
constexpr Result kErrNotFound = 0xE0600003;       // not found or bad data
constexpr Result kErrBufferTooSmall = 0xE0600005; // the caller's array or buffer is too small
constexpr Result kErrInvalidArg = 0xE0600007;     // null/empty/unaccepted argument
constexpr Result kErrNotDefined = 0xE0600008;     // missing string, section, list or kind
constexpr Result kErrCannotOpen = 0xE0600015;     // script file cannot be opened; no such mutex
constexpr Result kErrStopped = 0xE0603007;        // the progress callback stopped the run
constexpr Result kErrNoAttribute = 0xE0607003;    // an element lacks the attribute asked for
constexpr Result kErrBadXml = 0xE0609000;         // the XML text is not well-formed
constexpr Result kErrNoDescription = 0xE0609001;  // no description template; kill without target
constexpr Result kErrNotAdmin = 0xE0FFFFFF;       // not an administrator; key path with leading '\'

// The Win32 error codes the engine gives itself, named once for the
// portable core and the host builds, which have no <winerror.h>.
constexpr Result kErrFileNotFound = 2;            // ERROR_FILE_NOT_FOUND
constexpr Result kErrPathNotFound = 3;            // ERROR_PATH_NOT_FOUND
constexpr Result kErrAccessDenied = 5;            // ERROR_ACCESS_DENIED
constexpr Result kErrGenFailure = 31;             // ERROR_GEN_FAILURE
constexpr Result kErrNotSupported = 50;           // ERROR_NOT_SUPPORTED
constexpr Result kErrAlreadyExists = 183;         // ERROR_ALREADY_EXISTS
constexpr Result kErrFilenameTooLong = 206;       // ERROR_FILENAME_EXCED_RANGE
constexpr Result kErrDirectory = 267;             // ERROR_DIRECTORY
constexpr Result kErrShortRead = static_cast<Result>(-2);

// The process exit codes deployment tools read: 0 success, 3010 success with
// a restart needed, 1602 cancelled or declined, 1618 another instance runs,
// 1622 the log asked for cannot be opened, 1638 a newer version is installed
// (a quiet install refuses to replace it), 1603 any other failure.
constexpr int kExitSuccess = 0;
constexpr int kExitRestartNeeded = 3010;
constexpr int kExitCancelled = 1602;
constexpr int kExitAnotherInstance = 1618;
constexpr int kExitFailure = 1603;
constexpr int kExitLogUnavailable = 1622;
constexpr int kExitNewerInstalled = 1638;
constexpr int kExitBadCommandLine = 1639;
