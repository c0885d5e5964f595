// "File", "DelFile" and "DelDir": putting files on the machine and taking
// them off again. All three keep WOW64 file-system redirection off while
// they exist.
#pragma once

#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "base/wide_string.h"

extern const ActionKind kFileKind;
extern const ActionKind kDelFileKind;
extern const ActionKind kDelDirKind;

// The folders a folder copy works on. Src ending in "\" copies that folder
// into Dest as written; Src ending in "*" drops the last character of both,
// whatever it is: "C:\From\*" to "C:\To\*" copies C:\From\ into C:\To\,
// and a Dest written "C:\To\Bin" fills C:\To\Bi.
struct FolderCopy {
  WStr source;
  WStr target;
};
// False when Src names a single file (it ends in neither "*" nor "\").
bool FolderCopyOf(WStrView src, WStrView dest, FolderCopy* copy);

// The attributes that code outside these kinds refers to (the authoring checks).
extern const AttributeDef kFileSrc;
extern const AttributeDef kFileDest;
extern const AttributeDef kDelFileSrc;
extern const AttributeDef kDelDirSrc;
extern const AttributeDef kDelDirCheckIsEmpty;

// Copies one file ("Src" to "Dest"), or a folder tree when "Src" ends in
// "*" or "\", with optional version check ("CmpVer") and self-registration
// ("Register"). Honours os="os64".
class FileAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  WideString dest_;
  int registerServer_ = 0;
  int compareVersion_ = 0;
};

// Deletes one file now or at the next restart. "Unregister" is only shown.
// Honours os="os64".
class DelFileAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  int unregisterServer_ = 0;
};

// Deletes a folder tree, or only an empty folder ("CheckIsEmpty", the
// default). No "os".
class DelDirAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  int checkIsEmpty_ = 1;
};
