#include "actions/shortcut_action.h"

#include "actions/action_factory.h"
#include "sysops/shortcuts.h"

namespace {

const AttributeDef kRootPath =
    Attribute("RootPath", ValueKind::kPath, Need::kMandatory, "the folder that holds the shortcut or its subfolder");
const AttributeDef kName = Attribute("Name", ValueKind::kText, Need::kMandatory,
                                      "the shortcut's file name; \".lnk\" is added unless it ends so");
const AttributeDef kSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory, "the shortcut's target");
const AttributeDef kSubDirName =
    Attribute("SubDirName", ValueKind::kPath, Need::kOptional, "subfolder below RootPath, possibly several levels");
const AttributeDef kIcon =
    Attribute("Icon", ValueKind::kPath, Need::kOptional, "file holding the icon; empty takes the target's");
const AttributeDef kCmdLine = Attribute("CmdLine", ValueKind::kText, Need::kOptional, "arguments stored in it");
const AttributeDef kIndex = Attribute("Index", ValueKind::kDecimal, Need::kOptional, "index of the icon", "0");
const AttributeDef* const kAttributes[] = {&kRootPath, &kName, &kSrc, &kSubDirName, &kIcon, &kCmdLine, &kIndex};
const char* const kPlaceholders[] = {"$[path]", nullptr};

}  // namespace

const ActionKind kCreateShortcutKind = {
    "CreateShortcut", CreateAction<CreateShortcutAction>, kActionRedirectionOff, kAttributes, std::size(kAttributes), kPlaceholders,
    "", kForInstall, Tolerance::kAlways,
    "Makes a shell shortcut, creating its folder; $[path] is RootPath\\SubDirName\\Name."};

CreateShortcutAction::CreateShortcutAction(ScriptElement* element)
    : SetupAction(element, kCreateShortcutKind.traits) {}

Result CreateShortcutAction::ParseAttributes() {
  Result result = Read(kRootPath, rootPath);
  if (result != kOk) return result;
  result = Read(kName, name);
  if (result != kOk) return result;
  result = Read(kSrc, src);
  if (result != kOk) return result;
  Read(kSubDirName, subDirName);
  Read(kIcon, icon);
  Read(kCmdLine, cmdLine);
  iconIndex = ReadInt(kIndex);
  return kOk;
}

Result CreateShortcutAction::FillDescription(WideString& text, InstallInfo*) {
  WideString path = rootPath;
  path += WS("\\");
  path += subDirName;
  path += WS("\\");
  path += name;
  FillPlaceholder(text, WS("$[path]"), path);
  return kOk;
}

Result CreateShortcutAction::Run(InstallInfo*) {
  const Result result = CreateShellLink(rootPath.Wide(), subDirName.Wide(), name.Wide(), src.Wide(), icon.Wide(),
                                        iconIndex, cmdLine.Wide());
  NotifyShellAssociationsChanged();  // whether or not the shortcut was written
  return result;
}
