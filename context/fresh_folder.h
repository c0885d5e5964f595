// Fresh folders for code an elevated installer runs: names drawn from the
// system's cryptographic random source, each folder created exclusively (a
// name already taken is never reused: another is drawn), for an elevated
// run closed to everyone but Administrators and SYSTEM from the moment it
// exists, made where users cannot rename or delete what an administrator
// made, and held open by the run that owns it so nobody can move it away
// and put another folder of the same name in its place.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"
#include "base/win_handle.h"

// The security of such a folder: full access for SYSTEM and Administrators,
// inherited by everything below, nothing else (not the user who started the
// run), nothing inherited from above ("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)").
WStr AdministratorsOnlySecurityText();

// True when this process runs as the local system account.
bool IsLocalSystem();

// The folder fresh folders are made in, with a final backslash, never one
// an environment variable names:
// - a run as SYSTEM: the system's own temporary folder ("SystemTemp" below
//   the Windows folder where the system has it, which only SYSTEM can open;
//   else "Temp" below the Windows folder);
// - an elevated run: "Temp" below the Windows folder (users may create
//   entries there, but cannot rename or delete what an administrator made;
//   the user's own TEMP lets its owner rename anything in it), spelled as
//   the file system stores it;
// - any other run: the user's temporary folder (it runs nothing elevated).
WStr FreshFolderParent(bool system, bool elevated);

// The marker beside a fresh folder: the folder's path and ".run". While the
// folder's run lives it holds the marker open without delete sharing; once
// the marker can be opened for deletion, that run has ended.
WStr RunMarkerPath(const WStr& folder);

// A fresh folder a run owns. While held, the folder is open without delete
// sharing (nobody can rename or delete it) and so is its marker.
class OwnedFolder {
 public:
  OwnedFolder() = default;
  OwnedFolder(const OwnedFolder&) = delete;
  OwnedFolder& operator=(const OwnedFolder&) = delete;

  // Makes `parent` + `stem` + eight random upper-case hex digits (parent
  // ends with a backslash) and its marker, each created exclusively (a name
  // somebody made first is never used; 206 when the path would exceed 260
  // characters), and holds both.
  Result Create(const WStr& parent, const WChar* stem, bool restricted);
  // Holds a folder that another run of this program made for this one
  // (the uninstaller's copy and its folder), with its marker.
  Result Hold(const WStr& folder);
  // Lets go of the folder and its marker (before either is deleted).
  void Release();
  // Lets go, deletes the folder and everything in it, then the marker.
  Result Remove();

  const WStr& path() const { return path_; }
  bool held() const { return static_cast<bool>(folder_); }

 private:
  WStr path_;
  UniqueKernelHandle marker_;
  UniqueKernelHandle folder_;
};

// Whose folders a sweep of ended runs may take.
enum class SweepRule {
  // Folders this engine made in an elevated run (in the Windows folder's
  // Temp, where users may create entries too): marker and folder owned by
  // SYSTEM or Administrators and open to nobody else.
  kAdministrators,
  // Folders this user made (a run without elevation, in the user's TEMP).
  kOwnUser,
};

// Removes the folders `parent` + `stem` + eight hex digits left by runs that
// have ended without cleaning up (a killed run): those whose marker can be
// opened for deletion and whose marker and folder, judged from the opened
// handles, pass `rule`. A folder without a marker, one whose run still
// holds its marker, a link and anything somebody else made are left alone
// (logged). Files an in-place uninstall moved into its folder are put back
// where they came from first. Nothing is left for the next restart: what
// cannot go now stays, with its marker, for a later run. Logs each folder
// it removes and answers how many it removed.
int RemoveFoldersOfEndedRuns(const WStr& parent, const WChar* stem, SweepRule rule);

// The stems of this engine's own fresh folders: a run's work folder, and
// the folder the uninstaller's copy (or an uninstall in place's own file)
// runs from.
constexpr wchar_t kWorkFolderStem[] = L"TessaV2Package_";
constexpr wchar_t kCopyFolderStem[] = L"Uninstallation_";

// The folder this run makes its own folders in (FreshFolderParent). The
// first time it is asked for, the folders of both stems that runs of this
// program left there when they were killed go.
WStr RunFolderParent(bool elevated);

// Whether an object with this security descriptor (owner and access list)
// passes `rule`: for kOwnUser an owner that is this process's account; for
// kAdministrators an owner and an access list that give nothing to anyone
// but administrators (OnlyAdministratorsMay, for every right). A folder
// made without the engine's list in the Windows folder's Temp inherits
// entries for the users there; the protection flag itself is not read
// (Wine does not keep it).
bool IsSweepableSecurity(const void* securityDescriptor, SweepRule rule);
