/*
 * Defines the copy, file-delete and folder-delete actions: their attribute definitions, row
 * tables, placeholders and kind definitions, the description suffixes each appends from its
 * boolean members, and their Run steps over the file and registry operations. FileAction::Run
 * moves instead of copying when the run lists its source as movable. It then either copies a whole
 * folder tree, recognized by FolderCopyOf from the source's last character, or makes the target's
 * parent folders, installs one file and may register it. DelDirAction::Run passes for a missing
 * folder and, with CheckIsEmpty, for a non-empty one.
 */
#include "actions/file_actions.h"

#include "actions/action_factory.h"
#include "actions/install_info.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/files.h"
#include "sysops/registry.h"

const AttributeDef kFileDest = Attribute(
    "Dest", ValueKind::kPath, Need::kMandatory,
    "target file path; for a folder copy, the target folder followed by \"\\*\" (the last character is dropped)");
const AttributeDef kFileSrc = Attribute(
    "Src", ValueKind::kPath, Need::kMandatory,
    "source file path; for a folder copy, the source folder followed by \"\\*\" or ending in \"\\\"");
const AttributeDef kDelFileSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory, "file to delete");
const AttributeDef kDelDirSrc =
    Attribute("Src", ValueKind::kPath, Need::kMandatory, "folder to delete (a final backslash is allowed)");
const AttributeDef kDelDirCheckIsEmpty = Attribute("CheckIsEmpty", ValueKind::kBoolean, Need::kOptional,
                                                    "delete the folder only when it is empty", "true");

namespace {

const AttributeDef kFileRegister = Attribute("Register", ValueKind::kBoolean, Need::kOptional,
                                              "after a single-file copy, self-register the target (regsvr32)",
                                              "false");
const AttributeDef kFileCmpVer =
    Attribute("CmpVer", ValueKind::kBoolean, Need::kOptional,
              "keep an existing target whose file version is higher than the source's", "false");
const AttributeDef kDelFileUnregister = Attribute("Unregister", ValueKind::kBoolean, Need::kOptional,
                                                   "shown in the description only; deleting does not act on it",
                                                   "false");

// The folder named with its final backslash: CreateDirectoryTree then makes
// every level of it, even when a full stop appears somewhere in the path.
WStr AsFolder(WStrView path) {
  WStr folder(path);
  // An empty path becomes a lone backslash, D:\b becomes D:\b\, and a path that already ends in a
  // backslash is kept as it is.
  if (folder.empty() || folder.back() != WS('\\')) folder += WS('\\');
  return folder;
}

}  // namespace

const AttributeField FileAction::kAttributes[] = {
    Field(kFileDest, &FileAction::dest_), Field(kFileSrc, &FileAction::src_),
    Field(kFileRegister, &FileAction::registerServer_), Field(kFileCmpVer, &FileAction::compareVersion_),
    Field(kOsAttribute), Field(kKeepAttribute)};
const Placeholder FileAction::kPlaceholders[] = {Shows("$[src]", &FileAction::src_),
                                                 Shows("$[dest]", &FileAction::dest_)};

const AttributeField DelFileAction::kAttributes[] = {Field(kDelFileSrc, &DelFileAction::src_),
                                                     Field(kDelFileUnregister, &DelFileAction::unregisterServer_),
                                                     Field(kOsAttribute)};
const Placeholder DelFileAction::kPlaceholders[] = {Shows("$[src]", &DelFileAction::src_)};

const AttributeField DelDirAction::kAttributes[] = {Field(kDelDirSrc, &DelDirAction::src_),
                                                    Field(kDelDirCheckIsEmpty, &DelDirAction::checkIsEmpty_)};
const Placeholder DelDirAction::kPlaceholders[] = {Shows("$[src]", &DelDirAction::src_)};

// Meant for the install lists only.
const ActionKind kFileKind = {
    "File", CreateAction<FileAction, kFileKind>, kActionHonoursOs64 | kActionRedirectionOff, FileAction::kAttributes,
    std::size(FileAction::kAttributes), FileAction::kPlaceholders, std::size(FileAction::kPlaceholders),
    "Register=\"True\" when Register, then CmpVer=\"True\" when CmpVer (no blank before either)", kForInstall,
    Tolerance::kStopsRun,
    "Copies one file, or a folder tree, creating the target folders; a target in use is replaced at the next "
    "restart."};

const ActionKind kDelFileKind = {
    "DelFile", CreateAction<DelFileAction, kDelFileKind>, kActionHonoursOs64 | kActionRedirectionOff,
    DelFileAction::kAttributes, std::size(DelFileAction::kAttributes), DelFileAction::kPlaceholders,
    std::size(DelFileAction::kPlaceholders), " UnRegister=\"True\" when Unregister", kForInstall | kForUninstall,
    Tolerance::kStopsRun, "Deletes one file; a missing file is success, a file in use goes at the next restart."};

// Unlike the other two kinds it carries no kActionHonoursOs64 and has no os row.
const ActionKind kDelDirKind = {
    "DelDir", CreateAction<DelDirAction, kDelDirKind>, kActionRedirectionOff, DelDirAction::kAttributes,
    std::size(DelDirAction::kAttributes), DelDirAction::kPlaceholders, std::size(DelDirAction::kPlaceholders),
    " CheckIsEmpty=\"True\" when CheckIsEmpty", kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Deletes a folder tree, or only an empty folder; a missing folder is success."};

bool FolderCopyOf(WStrView src, WStrView dest, FolderCopy* copy) {
  const WChar last = src.empty() ? WChar(0) : src.back();
  if (last != WS('*') && last != WS('\\')) return false;
  if (!copy) return true;
  copy->source = WStr(src);
  copy->target = WStr(dest);
  if (last == WS('*')) {
    copy->source.pop_back();
    // An empty dest stays empty instead of losing a character it does not have.
    if (!copy->target.empty()) copy->target.pop_back();
  }
  return true;
}

void FileAction::AppendSuffixes(WideString& text) const {
  // exact text: scripts and tools rely on it
  if (registerServer_ == 1) text += WS("Register=\"True\"");
  // Both texts are appended with no blank before them, as the kind's suffix description states.
  if (compareVersion_ == 1) text += WS("CmpVer=\"True\"");
}

Result FileAction::Run(InstallInfo* info) {
  // The "os" rule has already let the action run: "os64" means a 64-bit
  // system here, and then the 64-bit registration tool.
  const bool is64 = os().View() == WStrView(WS("os64"));
  const WStrView source = src_.View();
  // A source nothing else of the run reads again is moved, not copied.
  Transfer how = Transfer::kCopy;
  // Each movable entry is compared exactly with the source as written in the script, before
  // FolderCopyOf trims it.
  if (info) {
    for (const WStr& movable : info->movableSources) {
      if (WStrView(movable) == source) how = Transfer::kMove;
    }
  }

  FolderCopy folders;
  if (FolderCopyOf(source, dest_.View(), &folders)) {
    src_ = folders.source.c_str();
    dest_ = folders.target.c_str();
    // The target tree is made only when the path is missing, and a failure to make it ends the
    // action with that result.
    if (!PathExists(dest_.Wide())) {
      const Result made = CreateDirectoryTree(AsFolder(dest_.View()).c_str());
      if (made != kOk) return made;
    }
    return CopyDirectoryTree(src_.Wide(), dest_.Wide(), how);
  }

  WStr parent(dest_.View());
  // A destination with no folder part to strip fails as not found.
  if (!RemoveFileSpec(parent)) return kErrNotFound;
  Result result = kOk;
  // A drive root ("C:\\") exists; only folders below it may need making.
  const bool driveRoot = parent.size() == 3 && parent[1] == WS(':') && parent[2] == WS('\\');
  if (!driveRoot) result = CreateDirectoryTree(AsFolder(parent).c_str());
  if (result != kOk) return result;
  result = InstallFile(src_.Wide(), dest_.Wide(), compareVersion_ == 1, how);
  if (result != kOk) return result;
  // Registration runs only after the file was installed, with is64 choosing the registration tool.
  if (registerServer_ == 1) return RegisterComServer(dest_.Wide(), is64);
  return kOk;
}

void DelFileAction::AppendSuffixes(WideString& text) const {
  // exact text: scripts and tools rely on it
  if (unregisterServer_ == 1) text += WS(" UnRegister=\"True\"");
}

// Unregister is not read here; it only adds the UnRegister suffix to the description.
Result DelFileAction::Run(InstallInfo*) { return DeleteFileOrDefer(src_.Wide()); }

void DelDirAction::AppendSuffixes(WideString& text) const {
  // exact text: scripts and tools rely on it
  if (checkIsEmpty_ == 1) text += WS(" CheckIsEmpty=\"True\"");
}

Result DelDirAction::Run(InstallInfo*) {
  if (!PathExists(src_.Wide())) {
    LogParts({WS("folder not there, nothing to delete: "), src_.View()});  // exact text: scripts and tools rely on it
    return kOk;
  }
  // With CheckIsEmpty a non-empty folder always returns kOk, whether it was scheduled for later
  // deletion or kept. Only an empty folder, or any folder without CheckIsEmpty, reaches
  // DeleteDirectoryTree.
  if (checkIsEmpty_ == 1 && !IsDirectoryEmpty(src_.Wide())) {
    // Emptied at the restart, it goes then too, after its files.
    if (DeleteFolderAfterItsFiles(src_.Wide()) == kOk) return kOk;
    LogParts({WS("folder kept, it is not empty: "), src_.View()});  // exact text: scripts and tools rely on it
    return kOk;
  }
  return DeleteDirectoryTree(src_.Wide());
}
