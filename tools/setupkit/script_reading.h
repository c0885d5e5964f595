// What setupkit's script commands (check, plan, reference) share: the
// targets a script is read for, the script loaded and expanded for one of
// them, the nodes of its XML, the lists a run uses, and how an attribute's
// need and a File action's destination read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "actions/action_kind.h"
#include "base/result.h"
#include "script/script_names.h"
#include "script/setup_script.h"
#include "script/xml.h"

// The script's path inside a product folder, as diagnostics name it.
constexpr char kScriptPath[] = "PackageFiles/SetupScript.xml";

// ---------------------------------------------------------------- targets

// A target system: the script's language index (0 zh_cn, 1 en_us, 2 zh_tw)
// and whether the system is a 64-bit Windows.
struct CheckTarget {
  int language = 1;
  bool os64 = true;
};
// "en_US/64-bit"
std::string TargetName(const CheckTarget& target);
// The language index of "en_US", "zh_CN" or "zh_TW" (any letter case, "-"
// or "_"); -1 for anything else.
int LanguageOfName(const std::string& name);
// The six targets: each language on a 32-bit and a 64-bit system.
std::vector<CheckTarget> AllTargets();

// The language tags by index: "zh_CN", "en_US", "zh_TW".
extern const char* const kLanguageTags[];

// The work folder a target run extracts the package into (ends with "\").
constexpr char kTargetWorkDir[] = "C:\\Users\\User\\AppData\\Local\\Temp\\PackageWork\\";

// A script loaded and expanded for one target.
struct TargetScript {
  std::unique_ptr<SetupScript> script;
  Result load = kOk;
  Result expand = kOk;
};
TargetScript LoadForTarget(const std::string& bytes, const CheckTarget& target);
// The built-in variable's value on the target, as the engine defines it
// (UTF-8); "" when `name` is no built-in variable.
std::string BuiltinValue(const CheckTarget& target, const std::string& name);

// ---------------------------------------------------------------- text and nodes

bool ReadBytes(const std::filesystem::path& file, std::string& bytes);
// The text the engine parses: without a leading EF BB BF or FE FF.
std::string WithoutByteOrderMark(const std::string& bytes);

std::string NameOf(XmlNode element);
// The attribute's value, or null when the element lacks it.
const char* AttributeOf(XmlNode element, const char* name);
XmlPosition PositionOf(XmlNode node);
// The attribute's position, or the element's when it lacks the attribute.
XmlPosition AttributePosition(XmlNode element, const char* name);
// The document's <Config> element, or null.
XmlNode ConfigOf(XmlNode document);

bool EqualsNoCase(const std::string& a, const std::string& b);

// ---------------------------------------------------------------- lists and kinds

// The lists a run uses, with the lists kind they are (kForInstall or kForUninstall).
struct RunList {
  const char* name;
  std::uint8_t kind;
  bool main;
};
inline constexpr RunList kRunLists[] = {{kInstallList, kForInstall, true},
                                        {kInstallFinishList, kForInstall, false},
                                        {kUninstallList, kForUninstall, true},
                                        {kUninstallFinishList, kForUninstall, false}};

// What a failing action of that tolerance does to a run.
const char* ToleranceText(Tolerance tolerance);

// " when Type is Create and Trigger is not logon", " without Thumbprint":
// when an attribute of kMandatoryWhen is needed, values in `quote`.
std::string NeedCondition(const AttributeDef& def, const char* quote);

// The Dest a File action really fills when its Src (both UTF-8) makes a
// folder copy, and whether that drops a character the author meant to keep
// (anything but the "*", "\" or "/" a folder copy's Dest ends in).
struct UsedDest {
  bool folderCopy = false;
  bool lost = false;
  std::string target;
};
UsedDest DestOfFileAction(const std::string& src, const std::string& dest);
