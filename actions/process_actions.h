// "KillProcess" and "StartProcess": ending running programs and starting one.
#pragma once

#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "base/wide_string.h"

extern const ActionKind kKillProcessKind;
extern const ActionKind kStartProcessKind;

// The attributes that code outside these kinds refers to (the authoring checks).
extern const AttributeDef kKillProcessName;
extern const AttributeDef kKillProcessPid;

// Ends every process of an image path or file name ("Name"), or the one
// process "Pid" names. Redirection is off while it exists; no "os".
class KillProcessAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  // Without Name, Pid names the one process, and 0 names none.
  Result ParseAttributes() override;
  Result Run(InstallInfo* info) override;

 private:
  // What "$[pname]" shows: Name, or else Pid.
  WideString ShownTarget() const;

  WideString name_;
  int pid_ = 0;
};

// Starts "Src" through the shell with "CmdLine", hidden unless Silent is
// false, and waits for it unless Wait is false.
class StartProcessAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  // The rows, and CmdLine as the system's ANSI text.
  Result ParseAttributes() override;
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  WideString cmdLine_;
  int silent_ = 1;
  int wait_ = 0;
};
