// File system operations: file versions, installing one file over another
// with version check and locked-file fallbacks, copying a folder tree, and
// deleting files and trees with deletion at the next restart as fallback.
// Paths are limited to 260 characters; a name that would only fit by being
// cut short is refused with ERROR_FILENAME_EXCED_RANGE (206).
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"
#include "base/wide_string.h"
#include "sysops/version.h"

// True when the path exists and is a directory.
bool IsDirectory(const WChar* path);

// True when the path names a link (a reparse point: a junction, a symbolic
// link), as its folder's listing shows the name, never what it leads to.
// The path must not hold wildcards.
bool IsLinkName(const WChar* path);

// Reads the FileVersion text of the file's version resource (first
// translation, else US English / Unicode) and parses it.
Result GetFileVersion(const WChar* path, FourPartVersion* version);

// Creates every missing directory of `path`. A path with a full stop
// anywhere is read as a file path and only its folder is made (everything
// after the last backslash is dropped); a path without any full stop is made
// in full. Returns 0, the error of the first directory that could not be
// made, kErrInvalidArg for a null path or one shorter than 4 characters, and
// ERROR_FILENAME_EXCED_RANGE (206) for one of 260 characters or more.
// Host builds map backslashes to '/' and create the folders on the host.
Result CreateDirectoryTree(const WChar* path);

// The platform's half of CreateDirectoryTree: makes one folder whose parent
// exists, unless something of that name is there. 0 or the system's error.
Result MakeFolderIfMissing(const WStr& folder);

// How a file reaches its place: copied, or moved when the source is not
// needed afterwards. A moved file takes the permissions its new folder
// gives (as a copy would), not the ones it had; where it cannot be moved
// (another volume) or its permissions cannot be reset, it is copied.
enum class Transfer { kCopy, kMove };

// Copies (or moves) source over target. With versionCheck, a target whose
// version is newer than the source's stays. A running target ".exe" is
// ended first; a target that cannot be deleted is moved aside as
// "<target>_Discard_<n>" or replaced at the next restart.
Result InstallFile(const WChar* source, const WChar* target, bool versionCheck, Transfer how = Transfer::kCopy);

// Copies (or moves) every file and folder below source into target.
Result CopyDirectoryTree(const WChar* source, const WChar* target, Transfer how = Transfer::kCopy);

// One trailing backslash, single backslashes only, no forward slashes.
WideString NormalizeDirectoryPath(const WChar* path);

// Deletes a file now, or moves it to a temporary name on the same volume and
// deletes it at the next restart. A missing file is success.
Result DeleteFileOrDefer(const WChar* path);

// Deletes a folder and everything below it, leaving for the next restart
// what cannot go now. Nothing there is success.
Result DeleteDirectoryTree(const WChar* path);

// Deletes a folder and everything below it now, walked as DeleteDirectoryTree
// walks, but leaves nothing for the next restart: what cannot go now stays
// where it is, with the folders above it, and the answer says why (logged
// with its path). For what this run did not make: a restart-time deletion
// by path would follow whatever the name leads to by then.
Result DeleteDirectoryTreeNow(const WChar* path);

// Moves the file `from` to `to` (which must not exist), making the missing
// folders of `to`'s path first. Every folder on the way is opened itself,
// never what a link points to, and held without delete sharing until the
// file is in place, so none can be swapped for a link meanwhile; a link on
// the way refuses the move (ERROR_CANT_ACCESS_FILE). `to` must be a drive
// path ("X:\..."). Logged with both paths when it fails.
Result MoveIntoFolderPath(const WChar* from, const WChar* to);

// Leaves `folder` for the next restart, after its files, when all it holds
// are files this process has already left for the restart (moved away or
// deleted then): after the restart nothing keeps it. Only where nobody but
// administrators can write in its parent (a restart-time deletion goes by
// path). 0 when left (counted); ERROR_DIR_NOT_EMPTY when something else
// keeps it; ERROR_ACCESS_DENIED (logged) for a parent users can write.
Result DeleteFolderAfterItsFiles(const WChar* folder);

// Whether an object with this security descriptor (a Windows
// SECURITY_DESCRIPTOR) gives any of `rights` to administrators alone: its
// owner (who may change its list) and every entry of its access list that
// grants one of them are SYSTEM, Administrators (IsAdministrativeOwner) or
// TrustedInstaller; no list at all admits everyone. DeleteFolderAfterItsFiles
// asks it of the parent for the rights that change what a folder holds; the
// sweep of ended runs of a marker and folder for any right. Host builds
// answer false.
bool OnlyAdministratorsMay(const void* securityDescriptor, std::uint32_t rights);

// Registers a file operation for the next restart (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT: `to` null deletes `from`, otherwise moves it
// onto `to`), counts it when the system took it, and logs it. Every
// restart-time operation of the engine goes through here.
bool DeferUntilRestart(const WChar* from, const WChar* to);
// How many operations this process has registered for the next restart.
std::uint32_t RestartDeferralCount();

// Shell path helpers the file actions use (PathFileExistsW,
// PathIsDirectoryEmptyW; host builds answer false).
bool PathExists(const WChar* path);
bool IsDirectoryEmpty(const WChar* path);

// The bytes this process may still write on the volume of `folder`
// (GetDiskFreeSpaceExW, quotas included); host builds answer
// kErrNotSupported.
Result FreeSpaceOfVolume(const WChar* folder, std::uint64_t* bytes);

// The folder part of a path, as PathRemoveFileSpecW leaves it: the text
// before the last backslash, a drive root "X:\" or a lone "\\" kept whole.
// False (and `path` unchanged) when there is no folder part to keep.
bool RemoveFileSpec(WStr& path);
// The same as a value: the folder part, or empty when there is none.
WStr FolderPart(WStr path);

// The platform's half of GetFileVersion, InstallFile, CopyDirectoryTree and
// DeleteFileOrDefer, called with the arguments their portable half has
// checked; host builds answer ERROR_NOT_SUPPORTED (50).
Result ReadFileVersion(const WChar* path, FourPartVersion* version);
Result InstallOneFile(const WChar* source, const WChar* target, bool versionCheck, Transfer how);
Result CopyFolderTree(const WChar* source, const WChar* target, Transfer how);
Result DeleteOneFile(const WChar* path);
