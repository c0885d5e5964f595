// "CreateShortcut": a shell shortcut file for an installed program.
#pragma once

#include "actions/action_kind.h"
#include "actions/setup_action.h"

extern const ActionKind kCreateShortcutKind;

#include "base/wide_string.h"

class CreateShortcutAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  Result Run(InstallInfo* info) override;

 private:
  // What "$[path]" shows: RootPath, SubDirName and Name (PathOfThree).
  WideString ShortcutPath() const;

  WideString rootPath;
  WideString subDirName;
  WideString name;
  WideString src;
  WideString icon;
  int iconIndex = 0;
  WideString cmdLine;
};
