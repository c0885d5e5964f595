// "AddRegister", "DelRegister" and "RunRegFile": writing and deleting
// registry values and keys in the view "Key64" names, and importing .reg
// files. All three keep WOW64 file-system redirection off while they exist.
#pragma once

#include <cstdint>
#include <vector>

#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "base/wide_string.h"
#include "sysops/registry.h"

extern const ActionKind kAddRegisterKind;
extern const ActionKind kRunRegFileKind;
extern const ActionKind kDelRegisterKind;

// The root key a "Root" attribute names (exact, case-sensitive); false for
// any other name.
bool RegistryRootFromName(const WideString& name, RegistryRoot* root);

// "ValueData" of REG_DWORD: the ANSI text read as atoi reads it (leading
// blanks, a sign, digits up to the first other character; clamped to the
// 32-bit range), stored as its 32-bit pattern.
std::uint32_t DwordFromText(const char* text);

// "ValueData" of REG_BINARY: pairs of hexadecimal digits, high half first.
// False for an odd length or any other character.
bool BytesFromHexText(const char* text, std::vector<unsigned char>* bytes);

// Writes one value, creating the keys of its path. Honours os="os64".
class AddRegisterAction : public SetupAction {
 public:
  explicit AddRegisterAction(ScriptElement* element);

 protected:
  Result ParseAttributes() override;
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString root_;
  WideString subKey_;
  WideString valueName_;
  WideString valueType_;
  WideString valueData_;
  int key64_ = 0;
};

// Deletes one value, or a key tree when no value name is given. Honours
// os="os64".
class DelRegisterAction : public SetupAction {
 public:
  explicit DelRegisterAction(ScriptElement* element);

 protected:
  Result ParseAttributes() override;
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString root_;
  WideString subKey_;
  WideString valueName_;
  int key64_ = 0;
};

// Imports a .reg file with the registry editor: with os="os64" only on a
// 64-bit system (the native editor when Key64, else the 32-bit one), without
// it only on a 32-bit system.
class RunRegFileAction : public SetupAction {
 public:
  explicit RunRegFileAction(ScriptElement* element);

 protected:
  Result ParseAttributes() override;
  Result FillDescription(WideString& text, InstallInfo* info) override;
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  int key64_ = 0;
};
