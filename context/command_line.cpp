#include "context/command_line.h"

#include <initializer_list>

#include "actions/install_info.h"

namespace {

WChar AsciiLower(WChar c) { return (c >= WS('A') && c <= WS('Z')) ? static_cast<WChar>(c + 32) : c; }

bool EqualsNoCase(WStrView a, const WChar* b) {
  const WStrView other(b);
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(other[i])) return false;
  return true;
}

bool StartsWithNoCase(WStrView a, const WChar* prefix) {
  const WStrView p(prefix);
  return a.size() >= p.size() && EqualsNoCase(a.substr(0, p.size()), prefix);
}

// A handle value written in hexadecimal: 1 to 16 digits, not zero.
bool ParseHandle(WStrView text, std::uint64_t* value) {
  if (text.empty() || text.size() > 16) return false;
  std::uint64_t v = 0;
  for (WChar c : text) {
    const WChar l = AsciiLower(c);
    int digit = -1;
    if (l >= WS('0') && l <= WS('9')) digit = l - WS('0');
    if (l >= WS('a') && l <= WS('f')) digit = l - WS('a') + 10;
    if (digit < 0) return false;
    v = v * 16 + static_cast<std::uint64_t>(digit);
  }
  if (v == 0) return false;
  *value = v;
  return true;
}

}  // namespace

WStrView FileNamePart(WStrView path) {
  const std::size_t slash = path.find_last_of(WS('\\'));
  return slash == WStrView::npos ? path : path.substr(slash + 1);
}

namespace {

bool IsAnyOf(WStrView argument, std::initializer_list<const WChar*> names) {
  for (const WChar* name : names)
    if (EqualsNoCase(argument, name)) return true;
  return false;
}

// The mode a mode switch chooses, or -1.
std::int32_t ModeSwitch(WStrView argument, bool* copy) {
  *copy = EqualsNoCase(argument, WS("/UNINSTALL_COPY"));
  if (*copy || EqualsNoCase(argument, WS("/UNINSTALL"))) return kModeUninstall;
  if (EqualsNoCase(argument, WS("/REPAIR"))) return kModeRepair;
  if (EqualsNoCase(argument, WS("/UPGRADE"))) return kModeUpgrade;
  return -1;
}

// msiexec's "/l<flags>": the flags are letters of "iwearucmopvx" and "+!*".
bool IsMsiLogSwitch(WStrView argument) {
  if (argument.size() < 2 || AsciiLower(argument[1]) != WS('l')) return false;
  for (WChar c : argument.substr(2))
    if (WStrView(WS("iwearucmopvx+!*")).find(AsciiLower(c)) == WStrView::npos) return false;
  return true;
}

// The rest of the command line from its last "/D=" (or "-D="), which
// NSIS's habit makes the last argument, its spaces unquoted.
WStrView InstallDirTail(WStrView commandLine) {
  for (std::size_t i = commandLine.size(); i-- > 1;) {
    const WStrView rest = commandLine.substr(i);
    if ((rest[0] == WS('/') || rest[0] == WS('-')) && StartsWithNoCase(rest.substr(1), WS("D=")) &&
        (commandLine[i - 1] == WS(' ') || commandLine[i - 1] == WS('\t'))) {
      WStrView value = rest.substr(3);
      while (!value.empty() && (value.back() == WS(' ') || value.back() == WS('\t'))) value.remove_suffix(1);
      if (value.size() >= 2 && value.front() == WS('"') && value.back() == WS('"')) value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return WStrView();
}

void ChooseInstallDir(CommandLineChoice& choice, WStrView folder) {
  if (!choice.installDir.empty() && choice.installDir != folder) choice.installDirConflict = true;
  choice.installDir = folder;
  if (folder.empty()) choice.installDirConflict = true;  // a switch without a folder
}

}  // namespace

CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName, WStrView commandLine) {
  CommandLineChoice choice;
  WStrView handover;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    WStr argument = arguments[at];
    if (!argument.empty() && argument[0] == WS('-')) argument[0] = WS('/');
    // A log path in the next argument: one that is no switch.
    const WStr* next = at + 1 < arguments.size() ? &arguments[at + 1] : nullptr;
    if (next && (next->empty() || (*next)[0] == WS('/') || (*next)[0] == WS('-'))) next = nullptr;
    bool copy = false;
    const std::int32_t mode = ModeSwitch(argument, &copy);
    if (IsAnyOf(argument, {WS("/SILENT"), WS("/S")})) {
      choice.silent = true;
    } else if (IsAnyOf(argument, {WS("/PASSIVE")})) {
      choice.passive = true;
      choice.silent = true;
    } else if (IsAnyOf(argument, {WS("/VERYSILENT"), WS("/SUPPRESSMSGBOXES"), WS("/UNATTENDED")}) ||
               StartsWithNoCase(argument, WS("/Q"))) {
      choice.quiet = true;
      choice.silent = true;
    } else if (IsAnyOf(argument, {WS("/?"), WS("/H"), WS("/HELP")})) {
      choice.help = true;
    } else if (EqualsNoCase(argument, WS("/ALLOWDOWNGRADE"))) {
      choice.allowDowngrade = true;
    } else if (IsAnyOf(argument, {WS("/LOG="), WS("/LOG:")}) || EqualsNoCase(argument, WS("/LOG")) ||
               IsMsiLogSwitch(argument)) {
      const bool named = next && !IsAnyOf(argument, {WS("/LOG="), WS("/LOG:")});
      choice.log = named ? LogChoice::kFile : LogChoice::kDefaultFile;
      choice.logPath = named ? *next : WStr();
      at += named ? 1 : 0;
    } else if (StartsWithNoCase(argument, WS("/LOG=")) || StartsWithNoCase(argument, WS("/LOG:"))) {
      choice.log = LogChoice::kFile;
      choice.logPath = argument.substr(5);
    } else if (StartsWithNoCase(argument, WS("/DIR=")) || StartsWithNoCase(argument, WS("INSTALLDIR="))) {
      ChooseInstallDir(choice, WStrView(argument).substr(argument[0] == WS('/') ? 5 : 11));
    } else if (StartsWithNoCase(argument, WS("/D="))) {
      // The last argument: the rest of the line is the folder.
      WStr folder = argument.substr(3);
      for (++at; at < arguments.size(); ++at) folder += WS(' ') + arguments[at];
      ChooseInstallDir(choice, commandLine.empty() ? WStrView(folder) : InstallDirTail(commandLine));
    } else if (StartsWithNoCase(argument, WS("/HANDOVER="))) {
      handover = WStrView(arguments[at]).substr(10);
    } else if (mode != -1 && choice.mode == -1) {  // the first mode switch wins
      choice.mode = mode;
      choice.isUninstallCopy = copy;
    } else {
      choice.ignored += WS(' ') + arguments[at];
    }
  }
  if (choice.isUninstallCopy && !handover.empty()) {
    const std::size_t colon = handover.find(WS(':'));
    std::uint64_t pipe = 0, process = 0;
    if (colon != WStrView::npos && ParseHandle(handover.substr(0, colon), &pipe) &&
        ParseHandle(handover.substr(colon + 1), &process)) {
      choice.handoverPipe = pipe;
      choice.handoverProcess = process;
    }
  }
  if (choice.mode == kModeUninstall && !choice.isUninstallCopy) {
    // Only an uninstaller deletes its own file after an uninstall in place:
    // an installer started with /UNINSTALL from a download folder or a
    // deployment tool's cache is still needed there.
    choice.mayDeleteSelf = IsUninstallerFileName(programFileName);
  }
  if (choice.mode != -1) return choice;
  if (IsUninstallerFileName(programFileName)) {
    choice.mode = kModeRelaunch;
    choice.mayDeleteSelf = false;
  } else {
    choice.mode = kModeInstall;
  }
  return choice;
}

bool IsUninstallerFileName(WStrView programFileName) {
  WStr name(FileNamePart(programFileName));
  for (WChar& c : name) c = AsciiLower(c);
  return name.find(WS("uninstall.exe")) != WStr::npos;
}
