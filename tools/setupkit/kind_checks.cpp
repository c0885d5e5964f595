// The checks particular action kinds add to the checks every action gets
// (checker.h), keyed by the kinds' definitions and the attributes they look
// at; and the check across the install and uninstall lists of the file kinds.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "actions/certificate_actions.h"
#include "actions/file_actions.h"
#include "actions/process_actions.h"
#include "actions/registry_actions.h"
#include "actions/task_action.h"
#include "app/wizard_rules.h"
#include "base/codepage.h"
#include "context/command_line.h"
#include "sysops/certificate_stores.h"
#include "sysops/registry.h"
#include "tools/setupkit/checker.h"
#include "tools/setupkit/user_writable.h"

const Checker::KindCheck Checker::kKindChecks[] = {
    OnValue(kKillProcessKind, kKillProcessPid, &Checker::NoteNoProcess),
    OnValue(kFileKind, kFileSrc, &Checker::NoteBareFolderSource),
    OnValue(kFileKind, kFileDest, &Checker::NoteFileDest),
    OnAction(kDelFileKind, &Checker::NoteDeletedFile),
    OnAction(kDelDirKind, &Checker::NoteDeletedFolder),
    OnAction(kAddRegisterKind, &Checker::NoteUninstallEntry),
    OnValue(kAddRegisterKind, kRegistrySubKey, &Checker::NoteRootedSubKey),
    OnValue(kAddRegisterKind, kAddRegisterValueData, &Checker::NoteValueData),
    OnValue(kDelRegisterKind, kRegistrySubKey, &Checker::NoteRootedSubKey),
    OnValue(kDelRegisterKind, kDelRegisterIfEmpty, &Checker::NoteIfEmptyUnread),
    OnValue(kRegCertFileKind, kRegCertFileSrc, &Checker::NoteCertificateFile),
    OnValue(kRegCertFileKind, kRegCertFileStoreName, &Checker::NoteImportStore),
    OnValue(kUnRegCertFileKind, kUnRegCertFileSrc, &Checker::NoteCertificateFile),
    OnValue(kUnRegCertFileKind, kUnRegCertFileThumbprint, &Checker::NoteThumbprint),
    OnValue(kUnRegCertFileKind, kUnRegCertFileStoreName, &Checker::NoteRemovalStore),
    OnAction(kSetAppTaskSchedulerKind, &Checker::NoteTaskInterval),
};
const std::size_t Checker::kKindCheckCount = std::size(kKindChecks);

void Checker::CheckKindValue(const ActionUnderCheck& action, const ValueUnderCheck& value) {
  for (std::size_t i = 0; i < kKindCheckCount; ++i) {
    const KindCheck& check = kKindChecks[i];
    if (check.kind == &action.kind && check.attribute == &value.def) (this->*check.onValue)(action, value);
  }
}

void Checker::CheckKindAction(const ActionUnderCheck& action) {
  for (std::size_t i = 0; i < kKindCheckCount; ++i) {
    const KindCheck& check = kKindChecks[i];
    if (check.kind == &action.kind && check.onAction) (this->*check.onAction)(action);
  }
}

namespace {

// A path as the comparisons below read it: backslashes, no final one, lower case.
std::string ComparablePath(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  while (!path.empty() && path.back() == '\\') path.pop_back();
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
  return path;
}

bool WithinFolder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}

// The built-in kind of an action element, or null.
const ActionKind* KindOf(XmlNode action) { return FindBuiltinActionKind(NameOf(action).c_str()); }

// Why `bytes` are not one DER-encoded certificate, as the certificate
// actions read a file; empty when they are: one SEQUENCE whose length
// spans the file exactly and whose first element is a SEQUENCE too.
std::string NotOneDerCertificate(const std::string& bytes) {
  if (bytes.find("-----BEGIN") != std::string::npos)
    return "is PEM text, not the one DER-encoded certificate the action reads (convert it: openssl x509 -in FILE "
           "-outform der -out FILE.cer)";
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::string garbage = "is not the one DER-encoded certificate the action reads";
  if (bytes.size() < 4 || byte(0) != 0x30) return garbage;
  std::size_t header = 2, length = byte(1);
  if (length & 0x80) {
    const std::size_t digits = length & 0x7F;
    if (digits == 0 || digits > 4 || bytes.size() < 2 + digits) return garbage;
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) length = (length << 8) | byte(2 + i);
    header += digits;
  }
  if (header + length > bytes.size()) return garbage + " (it is cut short)";
  if (byte(header) != 0x30) return garbage + " (a PKCS #7 bundle or another structure)";
  if (header + length < bytes.size())
    return byte(header + length) == 0x30 ? "holds more than one certificate; the action reads one DER-encoded certificate"
                                         : "has bytes after its certificate; the action reads one DER-encoded certificate";
  return "";
}

}  // namespace

// ---------------------------------------------------------------- process kinds

void Checker::NoteNoProcess(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  if (ReadDecimal(v.value) != DecimalForm::kExact || std::atoi(v.value.c_str()) != 0) return;
  if (!action.Value(kKillProcessName)) Report(v.where, true, std::string(v.def.name) + " 0 names no process");
}

// ---------------------------------------------------------------- file kinds

void Checker::NoteBareFolderSource(const ActionUnderCheck&, const ValueUnderCheck& v) {
  // A File action copies a folder only when its Src ends in "\" or "\*".
  if (v.packaged.bareFolder.empty()) return;
  Report(v.where, true,
         std::string(v.def.name) + " names the folder " + v.packaged.bareFolder +
             " without a final \\ or \\*: the File action fails when it runs");
}

void Checker::NoteFileDest(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  const UsedDest used = DestOfFileAction(Utf8(action.t, action.Value(kFileSrc)), v.shown);
  if (used.lost)
    Report(v.where, false, v.what + " of a folder copy (Src ends in *) loses its last character: the files go to " +
                               used.target + "; end Dest in \\*");
  NoteUserWritableDest(action.t, used.folderCopy ? used.target : v.shown.substr(0, v.shown.find_last_of("\\/") + 1),
                       v.where, v.what);
}

// A File action's target folder users can write, unless it lies in the
// install folder (whose own finding covers it).
void Checker::NoteUserWritableDest(const TargetScript& t, const std::string& folder, XmlPosition where,
                                   const std::string& what) {
  WideString installDir;
  if (t.script->GetString(kInstallDirFact, installDir) == kOk &&
      Within(PathParts(folder), PathParts(FromWide(installDir.View()))))
    return;
  const std::string place = UserWritablePlace(folder, targets_[static_cast<std::size_t>(target_)]);
  if (!place.empty()) Report(where, false, what + " lies " + place + kUserWritableRisk);
}

void Checker::NoteDeletedFile(const ActionUnderCheck& action) { NoteUninstallDeletion(action, kDelFileSrc); }

void Checker::NoteDeletedFolder(const ActionUnderCheck& action) { NoteUninstallDeletion(action, kDelDirSrc); }

// What an uninstall deletes, by language: compared once every target is
// read (NoteLanguageBoundDeletions).
void Checker::NoteUninstallDeletion(const ActionUnderCheck& action, const AttributeDef& src) {
  if (action.list.kind != kForUninstall) return;
  const char* path = action.Value(src);
  if (!path) return;
  const CheckTarget& target = targets_[static_cast<std::size_t>(target_)];
  const XmlPosition where = AttributePosition(action.raw, src.name);
  deletedByLanguage_[{where.line, where.column, target.os64}][target.language] = Utf8(action.t, path);
}

namespace {

// A file the install list writes: its path as compared, and as written.
struct InstalledFile {
  std::string path;
  std::string written;
};

// What the install list's File actions write.
std::vector<InstalledFile> InstalledFiles(const TargetScript& t, XmlNode install) {
  std::vector<InstalledFile> installed;
  for (XmlNode action : XmlChildElements(install)) {
    if (KindOf(action) != &kFileKind) continue;
    const char* src = AttributeOf(action, kFileSrc.name);
    const char* dest = AttributeOf(action, kFileDest.name);
    if (!src || !dest) continue;
    const UsedDest used = DestOfFileAction(Utf8(t, src), Utf8(t, dest));
    const std::string written = used.folderCopy ? used.target : Utf8(t, dest);
    installed.push_back(InstalledFile{ComparablePath(written), written});
  }
  return installed;
}

// What the uninstall list deletes, as compared: files, folders emptied
// first, and the folders a DelDir keeps while they are full (with the
// action that keeps each).
struct UninstallDeletions {
  std::vector<std::string> files;
  std::vector<std::string> emptiedFolders;
  std::vector<std::pair<std::string, XmlNode>> keptIfFull;
};

UninstallDeletions DeletionsOf(const TargetScript& t, XmlNode rawUninstall, XmlNode uninstall) {
  UninstallDeletions deletions;
  const std::vector<XmlNode> rawActions = XmlChildElements(rawUninstall), actions = XmlChildElements(uninstall);
  for (std::size_t i = 0; i < actions.size() && i < rawActions.size(); ++i) {
    const ActionKind* kind = KindOf(actions[i]);
    if (kind == &kDelFileKind) {
      const char* src = AttributeOf(actions[i], kDelFileSrc.name);
      if (src) deletions.files.push_back(ComparablePath(Utf8(t, src)));
      continue;
    }
    const char* src = AttributeOf(actions[i], kDelDirSrc.name);
    if (kind != &kDelDirKind || !src) continue;
    const char* checkIsEmpty = AttributeOf(actions[i], kDelDirCheckIsEmpty.name);
    if (checkIsEmpty && !EqualsNoCase(checkIsEmpty, "true")) {
      deletions.emptiedFolders.push_back(ComparablePath(Utf8(t, src)));
    } else {
      deletions.keptIfFull.emplace_back(ComparablePath(Utf8(t, src)), rawActions[i]);
    }
  }
  return deletions;
}

// The installed files (as written) still in `folder` when the uninstall
// list's deletions are done.
std::vector<std::string> LeftIn(const std::string& folder, const std::vector<InstalledFile>& installed,
                                const UninstallDeletions& deletions) {
  std::vector<std::string> left;
  for (const InstalledFile& file : installed) {
    if (!WithinFolder(file.path, folder)) continue;
    const std::vector<std::string>& files = deletions.files;
    const std::vector<std::string>& emptiedFolders = deletions.emptiedFolders;
    const bool deleted = std::find(files.begin(), files.end(), file.path) != files.end();
    const bool emptied = std::any_of(emptiedFolders.begin(), emptiedFolders.end(), [&file](const std::string& f) {
      return file.path == f || WithinFolder(file.path, f);
    });
    if (!deleted && !emptied) left.push_back(file.written);
  }
  return left;
}

}  // namespace

// A DelDir with CheckIsEmpty true in the uninstall list keeps its folder
// when files are still in it: files the install list puts there and the
// uninstall list does not delete leave the program behind.
void Checker::NoteFoldersLeftFull(const TargetScript& t, const std::vector<XmlNode>& raw,
                                  const std::vector<XmlNode>& expanded) {
  auto listNamed = [&](const char* name, XmlNode* rawList, XmlNode* expandedList) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char* listName = AttributeOf(expanded[i], "name");
      if (!listName || std::strcmp(listName, name) != 0) continue;
      *rawList = raw[i];
      *expandedList = expanded[i];
      return true;
    }
    return false;
  };
  XmlNode rawInstall = nullptr, install = nullptr, rawUninstall = nullptr, uninstall = nullptr;
  if (!listNamed(kInstallList, &rawInstall, &install) || !listNamed(kUninstallList, &rawUninstall, &uninstall))
    return;
  const std::vector<InstalledFile> installed = InstalledFiles(t, install);
  const UninstallDeletions deletions = DeletionsOf(t, rawUninstall, uninstall);
  for (const auto& [folder, where] : deletions.keptIfFull) {
    const std::vector<std::string> left = LeftIn(folder, installed, deletions);
    if (left.empty()) continue;
    Report(PositionOf(where), false,
           std::string(kDelDirKind.name) + " with " + kDelDirCheckIsEmpty.name +
               " true keeps its folder while files are in it: the install list puts " + left[0] +
               (left.size() > 1 ? " and " + std::to_string(left.size() - 1) + " more" : "") +
               " there, which this uninstall list does not delete; it leaves the program's files");
  }
}

// ---------------------------------------------------------------- registry kinds

void Checker::NoteRootedSubKey(const ActionUnderCheck&, const ValueUnderCheck& v) {
  if (v.value.empty() || (v.value[0] != '\\' && v.value[0] != '/')) return;
  Report(v.where, true, v.what + " starts with a backslash: the registry refuses such a key, the action fails when it runs");
}

// REG_DWORD data is read as atoi reads it, REG_BINARY data as pairs of
// hexadecimal digits: what the engine stores, or that it fails.
void Checker::NoteValueData(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  const char* type = action.Value(kAddRegisterValueType);
  if (type && std::strcmp(type, "REG_DWORD") == 0) {
    const DwordReading reading = ReadDwordText(v.value.c_str());
    const std::string stored = std::to_string(static_cast<std::int32_t>(reading.value));
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "0x%08X", static_cast<unsigned>(reading.value));
    if (!reading.digits)
      Report(v.where, true, v.what + " is not a decimal number (REG_DWORD): " + stored + " is stored");
    else if (reading.clamped)
      Report(v.where, false, v.what + " is outside the range REG_DWORD data is read in (-2147483648 to 2147483647): " +
                                 stored + " (" + pattern + ") is stored");
    else if (reading.rest)
      Report(v.where, false, v.what + " is read as " + stored + ": REG_DWORD data is decimal, only its leading digits count");
  } else if (type && std::strcmp(type, "REG_BINARY") == 0) {
    std::vector<unsigned char> bytes;
    if (!BytesFromHexText(v.value.c_str(), &bytes))
      Report(v.where, true, v.what + " is not pairs of hexadecimal digits (REG_BINARY): the action fails when it runs");
  }
}

void Checker::NoteIfEmptyUnread(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  if (!EqualsNoCase(v.value, "true")) return;
  const char* valueName = action.Value(kDelRegisterValueName);
  if (valueName && *valueName)
    Report(v.where, false,
           v.what + " is not read: " + kDelRegisterValueName.name +
               " names a value, which is deleted whatever the key holds");
}

// An AddRegister writing the uninstall entry's DisplayVersion where the
// installed-version question does not read it: the question is then never
// asked, and an install over a newer version goes ahead.
void Checker::NoteUninstallEntry(const ActionUnderCheck& action) {
  const char* subKey = action.Value(kRegistrySubKey);
  const char* valueName = action.Value(kAddRegisterValueName);
  if (!subKey || !valueName || !EqualsNoCase(valueName, kDisplayVersionValue)) return;
  const std::string key = Utf8(action.t, subKey), prefix = kUninstallKeyPrefix;
  if (key.size() < prefix.size() || !EqualsNoCase(key.substr(0, prefix.size()), prefix)) return;
  WideString code;
  action.t.script->GetString(kProductCodeFact, code);
  const std::string product = FromWide(code.View()), entry = key.substr(prefix.size());
  std::vector<std::string> where;
  const char* root = action.Value(kRegistryRoot);
  if (root && std::strcmp(root, "HKEY_LOCAL_MACHINE") != 0) where.push_back(std::string("under ") + root);
  const char* key64 = action.Value(kRegistryKey64);
  if (key64 && EqualsNoCase(key64, "true")) where.push_back(std::string("in the 64-bit view (") + kRegistryKey64.name + ")");
  if (!EqualsNoCase(entry, product)) where.push_back("in the entry " + Quoted(entry) + ", not the product code's");
  if (where.empty()) return;
  std::string said;
  for (const std::string& part : where) said += (said.empty() ? "" : ", ") + part;
  Report(PositionOf(action.raw), false,
         "the uninstall entry's DisplayVersion is written " + said +
             ": the installed-version question reads HKEY_LOCAL_MACHINE\\" + prefix + product +
             " in the 32-bit view, so an install over an installed version is never asked about");
}

namespace {

// The arguments of a command line as a program's C runtime splits them:
// blanks separate, double quotes group and are dropped.
std::vector<std::string> CommandArguments(const std::string& command) {
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false, any = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

// Whether a command line runs the engine without a question: its arguments
// after the program, read by the engine's own rule, make the run quiet
// (/QUIET and its other spellings) or passive (/PASSIVE). /S does not: an
// uninstall with /S still shows its wizard.
bool RunsUnattended(const std::string& command) {
  const std::vector<std::string> arguments = CommandArguments(command);
  if (arguments.empty()) return false;
  std::vector<WStr> switches;
  for (std::size_t i = 1; i < arguments.size(); ++i) switches.push_back(ToWide(arguments[i]));
  const CommandLineChoice choice = ParseSwitches(switches, ToWide(arguments[0]));
  return choice.quiet || choice.passive;
}

// The uninstall entry an expanded AddRegister writes to, as compared (the
// key in lower case, and the view), or "" when it writes elsewhere: under
// HKEY_LOCAL_MACHINE, one key directly below the uninstall key.
std::string UninstallEntryOf(const TargetScript& t, XmlNode expanded) {
  const char* root = AttributeOf(expanded, kRegistryRoot.name);
  const char* subKey = AttributeOf(expanded, kRegistrySubKey.name);
  if (!root || std::strcmp(root, "HKEY_LOCAL_MACHINE") != 0 || !subKey) return "";
  std::string key = ComparablePath(Utf8(t, subKey));
  const std::string prefix = ComparablePath(kUninstallKeyPrefix) + "\\";
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
      key.find('\\', prefix.size()) != std::string::npos)
    return "";
  const char* key64 = AttributeOf(expanded, kRegistryKey64.name);
  return key + (key64 && EqualsNoCase(key64, "true") ? " (64-bit view)" : "");
}

}  // namespace

// A deployment tool removes a product unattended with its uninstall
// entry's QuietUninstallString. Without one it has no command to run; with
// one that lacks /QUIET or /PASSIVE the uninstaller shows its wizard, which
// waits for a button nobody presses (or, where no desktop is visible, ends
// with 1603 at once).
void Checker::NoteQuietUninstallString(const TargetScript& t, const std::vector<XmlNode>& raw,
                                       const std::vector<XmlNode>& expanded) {
  struct Entry {
    XmlNode firstValue = nullptr;  // the first action that writes to it, as written
    XmlNode quiet = nullptr;       // the last QuietUninstallString, as written
    std::string quietData;         // its data, expanded
  };
  std::map<std::string, Entry> entries;
  for (const RunList& list : kRunLists) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
      const char* name = AttributeOf(expanded[i], "name");
      if (NameOf(expanded[i]) != "Action" || !name || std::strcmp(name, list.name) != 0) continue;
      const std::vector<XmlNode> rawActions = XmlChildElements(raw[i]), actions = XmlChildElements(expanded[i]);
      for (std::size_t a = 0; a < actions.size() && a < rawActions.size(); ++a) {
        if (KindOf(actions[a]) != &kAddRegisterKind) continue;
        const std::string key = UninstallEntryOf(t, actions[a]);
        if (key.empty()) continue;
        Entry& entry = entries[key];
        if (!entry.firstValue) entry.firstValue = rawActions[a];
        const char* valueName = AttributeOf(actions[a], kAddRegisterValueName.name);
        if (!valueName || !EqualsNoCase(valueName, "QuietUninstallString")) continue;
        entry.quiet = rawActions[a];
        entry.quietData = Utf8(t, AttributeOf(actions[a], kAddRegisterValueData.name));
      }
      break;  // the engine takes the first list of a name
    }
  }
  for (const auto& [key, entry] : entries) {
    if (!entry.quiet) {
      Report(PositionOf(entry.firstValue), false,
             "the uninstall entry written here has no QuietUninstallString: deployment tools find no command that "
             "removes the product unattended (write the uninstaller's command line with /QUIET)");
    } else if (!RunsUnattended(entry.quietData)) {
      const char* written = AttributeOf(entry.quiet, kAddRegisterValueData.name);
      Report(written ? AttributePosition(entry.quiet, kAddRegisterValueData.name) : PositionOf(entry.quiet), false,
             "QuietUninstallString " + Quoted(Utf8(t, written)) +
                 " has neither /QUIET nor /PASSIVE: the uninstaller it runs shows its wizard (also with /S), "
                 "which waits for a button nobody presses");
    }
  }
}

// ---------------------------------------------------------------- certificate kinds

void Checker::NoteCertificateFile(const ActionUnderCheck&, const ValueUnderCheck& v) {
  std::string bytes;
  if (v.packaged.file.empty() || !ReadBytes(product_ / std::filesystem::u8path(v.packaged.file), bytes)) return;
  const std::string why = NotOneDerCertificate(bytes);
  if (!why.empty()) Report(v.where, true, v.packaged.file + " " + why);
}

void Checker::NoteThumbprint(const ActionUnderCheck& action, const ValueUnderCheck& v) {
  std::uint8_t sha1[kThumbprintBytes];
  if (!ParseThumbprint(v.value.c_str(), sha1))
    Report(v.where, true, v.what + " is not 40 hexadecimal digits (blanks may group them): the action fails when it runs");
  if (action.Value(kUnRegCertFileSrc))
    Report(v.where, true,
           "<" + action.element + "> names its certificate by " + kUnRegCertFileSrc.name + " or by " + v.def.name +
               ", not both: the action fails when it runs");
}

void Checker::NoteImportStore(const ActionUnderCheck&, const ValueUnderCheck& v) {
  NoteUserStore(v, ": the certificate counts only for the account that runs the installer");
}

void Checker::NoteRemovalStore(const ActionUnderCheck&, const ValueUnderCheck& v) {
  NoteUserStore(v, ": a certificate in the machine's stores stays");
}

// A store that is the current user's, where the kind meant the machine's: a warning.
void Checker::NoteUserStore(const ValueUnderCheck& v, const char* consequence) {
  if (MachineStoreName(v.value.c_str())) return;
  Report(v.where, false,
         v.what + " is the current user's store " +
             (v.value.empty() || EqualsNoCase(v.value, "MY") ? "MY" : Quoted(v.shown)) + consequence +
             " (ROOT, TRUST and CA are the machine's)");
}
