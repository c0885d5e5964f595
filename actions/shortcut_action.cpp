#include "actions/shortcut_action.h"

#include "sysops/shortcuts.h"

CreateShortcutAction::CreateShortcutAction(ScriptElement* element) : SetupAction(element, kActionRedirectionOff) {}

Result CreateShortcutAction::ParseAttributes() {
  Result result = ReadMandatory("RootPath", rootPath);
  if (result != kOk) return result;
  result = ReadMandatory("Name", name);
  if (result != kOk) return result;
  result = ReadMandatory("Src", src);
  if (result != kOk) return result;
  ReadOptional("SubDirName", subDirName);
  ReadOptional("Icon", icon);
  ReadOptional("CmdLine", cmdLine);
  iconIndex = ReadInt("Index", 0);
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
