/*
 * Makes a shell shortcut from the "CreateShortcut" element. The attribute table reads seven
 * attributes into the members, and ShortcutPath builds what "$[path]" shows. Run hands the members
 * to CreateShellLink and then notifies the shell. The kind carries only kActionRedirectionOff, so
 * redirection is off while the action exists and no "os" rule applies.
 */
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

}  // namespace

// The Keep row names no member and so is skipped by ReadAttributes. Index is a decimal row read
// through ReadInt, falling back to its default "0".
const AttributeField CreateShortcutAction::kAttributes[] = {
    Field(kRootPath, &CreateShortcutAction::rootPath), Field(kName, &CreateShortcutAction::name),
    Field(kSrc, &CreateShortcutAction::src),           Field(kSubDirName, &CreateShortcutAction::subDirName),
    Field(kIcon, &CreateShortcutAction::icon),         Field(kCmdLine, &CreateShortcutAction::cmdLine),
    Field(kIndex, &CreateShortcutAction::iconIndex), Field(kKeepAttribute)};
const Placeholder CreateShortcutAction::kPlaceholders[] = {Shows<&CreateShortcutAction::ShortcutPath>("$[path]")};

// Tolerance::kAlways makes IsToleratedFailure accept any result of this kind. The kind has no
// description suffix and runs for install only.
const ActionKind kCreateShortcutKind = {
    "CreateShortcut", CreateAction<CreateShortcutAction, kCreateShortcutKind>, kActionRedirectionOff,
    CreateShortcutAction::kAttributes, std::size(CreateShortcutAction::kAttributes),
    CreateShortcutAction::kPlaceholders, std::size(CreateShortcutAction::kPlaceholders), "", kForInstall,
    Tolerance::kAlways, "Makes a shell shortcut, creating its folder; $[path] is RootPath\\SubDirName\\Name."};

// Example: RootPath "C:\\Menu", empty SubDirName and Name "App" give "C:\\Menu\\\\App", with two
// backslashes side by side.
WideString CreateShortcutAction::ShortcutPath() const { return PathOfThree(rootPath, subDirName, name); }

Result CreateShortcutAction::Run(InstallInfo*) {
  const Result result = CreateShellLink(rootPath.Wide(), subDirName.Wide(), name.Wide(), src.Wide(), icon.Wide(),
                                        iconIndex, cmdLine.Wide());
  // CreateShellLink's code is returned unchanged after the notification.
  NotifyShellAssociationsChanged();  // whether or not the shortcut was written
  return result;
}
