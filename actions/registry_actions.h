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

// The same reading with what it made of the text, for the authoring check.
struct DwordReading {
  std::uint32_t value = 0;  // what is stored
  bool digits = false;      // decimal digits were read
  bool rest = false;        // other characters follow what was read (ignored)
  bool clamped = false;     // the number lies outside -2147483648..2147483647
};
DwordReading ReadDwordText(const char* text);

// "ValueData" of REG_BINARY: pairs of hexadecimal digits, high half first.
// False for an odd length or any other character.
bool BytesFromHexText(const char* text, std::vector<unsigned char>* bytes);

// The attributes that code outside these kinds refers to (the authoring checks).
extern const AttributeDef kRegistryRoot;
extern const AttributeDef kRegistrySubKey;
extern const AttributeDef kRegistryKey64;
extern const AttributeDef kAddRegisterValueName;
extern const AttributeDef kAddRegisterValueType;
extern const AttributeDef kAddRegisterValueData;
extern const AttributeDef kDelRegisterValueName;
extern const AttributeDef kDelRegisterIfEmpty;

// The common part of the kinds that name a registry value: "Root",
// "SubKey", "ValueName" (as the kind defines it) and "Key64", and the
// placeholder that shows the value's path.
class RegistryValueAction : public SetupAction {
 public:
  static const Placeholder kPlaceholders[];

 protected:
  using SetupAction::SetupAction;

  // The value the attributes name; false for a Root that names no root key.
  bool ValueRef(RegistryValueRef* ref) const;
  // What "$[path]" shows: Root, SubKey and ValueName (PathOfThree).
  WideString ValuePath() const;

  WideString root_;
  WideString subKey_;
  WideString valueName_;
  int key64_ = 0;
};

// Writes one value, creating the keys of its path; with IfAbsent only a
// value that does not exist (an existing one is logged and kept). Honours
// os="os64".
class AddRegisterAction : public RegistryValueAction {
 public:
  using RegistryValueAction::RegistryValueAction;

  static const AttributeField kAttributes[];

 protected:
  Result Run(InstallInfo* info) override;

 private:
  WideString valueType_;
  WideString valueData_;
  int ifAbsent_ = 0;
};

// Deletes one value, or a key tree when no value name is given (with
// IfEmpty only a key that holds nothing; a kept key is logged). Honours
// os="os64".
class DelRegisterAction : public RegistryValueAction {
 public:
  using RegistryValueAction::RegistryValueAction;

  static const AttributeField kAttributes[];

 protected:
  void AppendSuffixes(WideString& text) const override;
  Result Run(InstallInfo* info) override;

 private:
  int ifEmpty_ = 0;
};

// Imports a .reg file with the registry editor: with os="os64" only on a
// 64-bit system (the native editor when Key64, else the 32-bit one), without
// it only on a 32-bit system.
class RunRegFileAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  Result Run(InstallInfo* info) override;

 private:
  WideString src_;
  int key64_ = 0;
};
