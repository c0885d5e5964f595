// "KillProcess" and "StartProcess": ending running programs and starting one.
#pragma once

#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "base/wide_string.h"

extern const ActionKind kKillProcessKind;
extern const ActionKind kStartProcessKind;

// Ends every process of an image path or file name ("Name"), or the one
// process "Pid" names. Redirection is off while it exists; no "os".
class KillProcessAction : public SetupAction {
 public:
  explicit KillProcessAction(ScriptElement* element);

  const WideString& name() const { return name_; }
  int pid() const { return pid_; }

 protected:
  Result ParseAttributes() override;
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString name_;
  int pid_ = 0;
};

// Starts "Src" through the shell with "CmdLine", hidden unless Silent is
// false, and waits for it unless Wait is false.
class StartProcessAction : public SetupAction {
 public:
  explicit StartProcessAction(ScriptElement* element);

  const WideString& src() const { return src_; }
  const WideString& cmdLine() const { return cmdLine_; }
  int silent() const { return silent_; }
  int wait() const { return wait_; }

 protected:
  Result ParseAttributes() override;
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  WideString cmdLine_;
  int silent_ = 1;
  int wait_ = 0;
};
