#include "actions/file_actions.h"

#include "sysops/files.h"
#include "sysops/registry.h"

namespace {

// The folder named with its final backslash: CreateDirectoryTree then makes
// every level of it, even when a full stop appears somewhere in the path.
WStr AsFolder(WStrView path) {
  WStr folder(path);
  if (folder.empty() || folder.back() != WS('\\')) folder += WS('\\');
  return folder;
}

}  // namespace

FileAction::FileAction(ScriptElement* element)
    : SetupAction(element, kActionHonoursOs64 | kActionRedirectionOff) {}

Result FileAction::ParseAttributes() {
  Result result = ReadMandatory("Dest", dest_);
  if (result != kOk) return result;
  result = ReadMandatory("Src", src_);
  if (result != kOk) return result;
  registerServer_ = ReadBool("Register", false) ? 1 : 0;
  compareVersion_ = ReadBool("CmpVer", false) ? 1 : 0;
  return kOk;
}

Result FileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  FillPlaceholder(text, WS("$[dest]"), dest_);
  if (registerServer_ == 1) text += WS("Register=\"True\"");
  if (compareVersion_ == 1) text += WS("CmpVer=\"True\"");
  return kOk;
}

Result FileAction::Run(InstallInfo*) {
  // The "os" rule has already let the action run: "os64" means a 64-bit
  // system here, and then the 64-bit registration tool.
  const bool is64 = os().View() == WStrView(WS("os64"));
  const WStrView source = src_.View();
  const WChar last = source.empty() ? WChar(0) : source.back();

  if (last == WS('*') || last == WS('\\')) {
    if (last == WS('*')) {
      // "C:\From\*" to "C:\To\*": both lose their final character.
      src_ = WStr(source.substr(0, source.size() - 1)).c_str();
      const WStrView target = dest_.View();
      dest_ = WStr(target.substr(0, target.empty() ? 0 : target.size() - 1)).c_str();
    }
    if (!PathExists(dest_.Wide())) {
      const Result made = CreateDirectoryTree(AsFolder(dest_.View()).c_str());
      if (made != kOk) return made;
    }
    return CopyDirectoryTree(src_.Wide(), dest_.Wide());
  }

  WStr parent(dest_.View());
  if (!RemoveFileSpec(parent)) return kErrNotFound;
  Result result = kOk;
  // A drive root ("C:\\") exists; only folders below it may need making.
  const bool driveRoot = parent.size() == 3 && parent[1] == WS(':') && parent[2] == WS('\\');
  if (!driveRoot) result = CreateDirectoryTree(AsFolder(parent).c_str());
  if (result != kOk) return result;
  result = InstallFile(src_.Wide(), dest_.Wide(), compareVersion_ == 1);
  if (result != kOk) return result;
  if (registerServer_ == 1) return RegisterComServer(dest_.Wide(), is64);
  return kOk;
}

DelFileAction::DelFileAction(ScriptElement* element)
    : SetupAction(element, kActionHonoursOs64 | kActionRedirectionOff) {}

Result DelFileAction::ParseAttributes() {
  const Result result = ReadMandatory("Src", src_);
  if (result != kOk) return result;
  unregisterServer_ = ReadBool("Unregister", false) ? 1 : 0;
  return kOk;
}

Result DelFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  if (unregisterServer_ == 1) text += WS(" UnRegister=\"True\"");
  return kOk;
}

Result DelFileAction::Run(InstallInfo*) { return DeleteFileOrDefer(src_.Wide()); }

DelDirAction::DelDirAction(ScriptElement* element) : SetupAction(element, kActionRedirectionOff) {}

Result DelDirAction::ParseAttributes() {
  const Result result = ReadMandatory("Src", src_);
  if (result != kOk) return result;
  checkIsEmpty_ = ReadBool("CheckIsEmpty", true) ? 1 : 0;
  return kOk;
}

Result DelDirAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  if (checkIsEmpty_ == 1) text += WS(" CheckIsEmpty=\"True\"");
  return kOk;
}

Result DelDirAction::Run(InstallInfo*) {
  if (checkIsEmpty_ == 1 && !IsDirectoryEmpty(src_.Wide())) return kOk;
  return DeleteDirectoryTree(src_.Wide());
}
