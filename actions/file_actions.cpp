#include "actions/file_actions.h"

#include "actions/action_factory.h"
#include "actions/install_info.h"
#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/files.h"
#include "sysops/registry.h"

namespace {

const AttributeDef kFileDest = Attribute(
    "Dest", ValueKind::kPath, Need::kMandatory,
    "target file path; for a folder copy, the target folder followed by \"\\*\" (the last character is dropped)");
const AttributeDef kFileSrc = Attribute(
    "Src", ValueKind::kPath, Need::kMandatory,
    "source file path; for a folder copy, the source folder followed by \"\\*\" or ending in \"\\\"");
const AttributeDef kFileRegister = Attribute("Register", ValueKind::kBoolean, Need::kOptional,
                                              "after a single-file copy, self-register the target (regsvr32)",
                                              "false");
const AttributeDef kFileCmpVer =
    Attribute("CmpVer", ValueKind::kBoolean, Need::kOptional,
              "keep an existing target whose file version is higher than the source's", "false");
const AttributeDef* const kFileAttributes[] = {&kFileDest, &kFileSrc, &kFileRegister, &kFileCmpVer, &kOsAttribute};

const AttributeDef kDelFileSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory, "file to delete");
const AttributeDef kDelFileUnregister = Attribute("Unregister", ValueKind::kBoolean, Need::kOptional,
                                                   "shown in the description only; deleting does not act on it",
                                                   "false");
const AttributeDef* const kDelFileAttributes[] = {&kDelFileSrc, &kDelFileUnregister, &kOsAttribute};

const AttributeDef kDelDirSrc =
    Attribute("Src", ValueKind::kPath, Need::kMandatory, "folder to delete (a final backslash is allowed)");
const AttributeDef kDelDirCheckIsEmpty = Attribute("CheckIsEmpty", ValueKind::kBoolean, Need::kOptional,
                                                    "delete the folder only when it is empty", "true");
const AttributeDef* const kDelDirAttributes[] = {&kDelDirSrc, &kDelDirCheckIsEmpty};

const char* const kSrcDestPlaceholders[] = {"$[src]", "$[dest]", nullptr};
const char* const kSrcPlaceholder[] = {"$[src]", nullptr};

// The folder named with its final backslash: CreateDirectoryTree then makes
// every level of it, even when a full stop appears somewhere in the path.
WStr AsFolder(WStrView path) {
  WStr folder(path);
  if (folder.empty() || folder.back() != WS('\\')) folder += WS('\\');
  return folder;
}

}  // namespace

const ActionKind kFileKind = {
    "File", CreateAction<FileAction>, kActionHonoursOs64 | kActionRedirectionOff, kFileAttributes, std::size(kFileAttributes),
    kSrcDestPlaceholders, "Register=\"True\" when Register, then CmpVer=\"True\" when CmpVer (no blank before either)",
    kForInstall, Tolerance::kStopsRun,
    "Copies one file, or a folder tree, creating the target folders; a target in use is replaced at the next "
    "restart."};

const ActionKind kDelFileKind = {
    "DelFile", CreateAction<DelFileAction>, kActionHonoursOs64 | kActionRedirectionOff, kDelFileAttributes, std::size(kDelFileAttributes),
    kSrcPlaceholder, " UnRegister=\"True\" when Unregister", kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Deletes one file; a missing file is success, a file in use goes at the next restart."};

const ActionKind kDelDirKind = {
    "DelDir", CreateAction<DelDirAction>, kActionRedirectionOff, kDelDirAttributes, std::size(kDelDirAttributes), kSrcPlaceholder,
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
    if (!copy->target.empty()) copy->target.pop_back();
  }
  return true;
}

FileAction::FileAction(ScriptElement* element) : SetupAction(element, kFileKind.traits) {}

Result FileAction::ParseAttributes() {
  Result result = Read(kFileDest, dest_);
  if (result != kOk) return result;
  result = Read(kFileSrc, src_);
  if (result != kOk) return result;
  registerServer_ = ReadBool(kFileRegister) ? 1 : 0;
  compareVersion_ = ReadBool(kFileCmpVer) ? 1 : 0;
  return kOk;
}

Result FileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  FillPlaceholder(text, WS("$[dest]"), dest_);
  if (registerServer_ == 1) text += WS("Register=\"True\"");
  if (compareVersion_ == 1) text += WS("CmpVer=\"True\"");
  return kOk;
}

Result FileAction::Run(InstallInfo* info) {
  // The "os" rule has already let the action run: "os64" means a 64-bit
  // system here, and then the 64-bit registration tool.
  const bool is64 = os().View() == WStrView(WS("os64"));
  const WStrView source = src_.View();
  // A source nothing else of the run reads again is moved, not copied.
  Transfer how = Transfer::kCopy;
  if (info) {
    for (const WStr& movable : info->movableSources) {
      if (WStrView(movable) == source) how = Transfer::kMove;
    }
  }

  FolderCopy folders;
  if (FolderCopyOf(source, dest_.View(), &folders)) {
    src_ = folders.source.c_str();
    dest_ = folders.target.c_str();
    if (!PathExists(dest_.Wide())) {
      const Result made = CreateDirectoryTree(AsFolder(dest_.View()).c_str());
      if (made != kOk) return made;
    }
    return CopyDirectoryTree(src_.Wide(), dest_.Wide(), how);
  }

  WStr parent(dest_.View());
  if (!RemoveFileSpec(parent)) return kErrNotFound;
  Result result = kOk;
  // A drive root ("C:\\") exists; only folders below it may need making.
  const bool driveRoot = parent.size() == 3 && parent[1] == WS(':') && parent[2] == WS('\\');
  if (!driveRoot) result = CreateDirectoryTree(AsFolder(parent).c_str());
  if (result != kOk) return result;
  result = InstallFile(src_.Wide(), dest_.Wide(), compareVersion_ == 1, how);
  if (result != kOk) return result;
  if (registerServer_ == 1) return RegisterComServer(dest_.Wide(), is64);
  return kOk;
}

DelFileAction::DelFileAction(ScriptElement* element) : SetupAction(element, kDelFileKind.traits) {}

Result DelFileAction::ParseAttributes() {
  const Result result = Read(kDelFileSrc, src_);
  if (result != kOk) return result;
  unregisterServer_ = ReadBool(kDelFileUnregister) ? 1 : 0;
  return kOk;
}

Result DelFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  if (unregisterServer_ == 1) text += WS(" UnRegister=\"True\"");
  return kOk;
}

Result DelFileAction::Run(InstallInfo*) { return DeleteFileOrDefer(src_.Wide()); }

DelDirAction::DelDirAction(ScriptElement* element) : SetupAction(element, kDelDirKind.traits) {}

Result DelDirAction::ParseAttributes() {
  const Result result = Read(kDelDirSrc, src_);
  if (result != kOk) return result;
  checkIsEmpty_ = ReadBool(kDelDirCheckIsEmpty) ? 1 : 0;
  return kOk;
}

Result DelDirAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  if (checkIsEmpty_ == 1) text += WS(" CheckIsEmpty=\"True\"");
  return kOk;
}

Result DelDirAction::Run(InstallInfo*) {
  if (!PathExists(src_.Wide())) {
    LogParts({WS("folder not there, nothing to delete: "), src_.View()});
    return kOk;
  }
  if (checkIsEmpty_ == 1 && !IsDirectoryEmpty(src_.Wide())) {
    // Emptied at the restart, it goes then too, after its files.
    if (DeleteFolderAfterItsFiles(src_.Wide()) == kOk) return kOk;
    LogParts({WS("folder kept, it is not empty: "), src_.View()});
    return kOk;
  }
  return DeleteDirectoryTree(src_.Wide());
}
