#include "context/command_line.h"

#include "actions/install_info.h"

namespace {

WChar AsciiLower(WChar c) { return (c >= WS('A') && c <= WS('Z')) ? static_cast<WChar>(c + 32) : c; }

// Whether `a` begins with the ASCII text `name` (the whole of `a` unless
// `prefix`), letter case aside.
bool Matches(WStrView a, const char* name, bool prefix) {
  std::size_t i = 0;
  for (; name[i]; ++i)
    if (i == a.size() || AsciiLower(a[i]) != AsciiLower(static_cast<WChar>(name[i]))) return false;
  return prefix || i == a.size();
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

enum SwitchKind : unsigned char {
  kSilent, kPassive, kQuiet, kHelp, kAllowDowngrade,
  kLog,         // the default file, or the path in the next argument
  kLogPath,     // the path after the switch's 5 characters
  kDir,         // the folder after the switch's text
  kNsisDir,     // the folder: the rest of the line
  kHandOver,
  kUninstall, kUninstallCopy, kRepair, kUpgrade,
};

struct Switch {
  const char* name;
  SwitchKind kind;
  bool prefix;
};

// The first entry that matches decides.
constexpr Switch kSwitches[] = {
    {"/S", kSilent, false}, {"/SILENT", kSilent, false}, {"/PASSIVE", kPassive, false},
    // The unattended habits of other installers: nobody answers them.
    {"/VERYSILENT", kQuiet, false}, {"/SUPPRESSMSGBOXES", kQuiet, false}, {"/UNATTENDED", kQuiet, false},
    {"/Q", kQuiet, true},
    {"/?", kHelp, false}, {"/H", kHelp, false}, {"/HELP", kHelp, false},
    {"/ALLOWDOWNGRADE", kAllowDowngrade, false},
    {"/LOG", kLog, false}, {"/LOG=", kLog, false}, {"/LOG:", kLog, false},
    {"/LOG=", kLogPath, true}, {"/LOG:", kLogPath, true},
    {"/DIR=", kDir, true}, {"INSTALLDIR=", kDir, true}, {"/D=", kNsisDir, true},
    {"/HANDOVER=", kHandOver, true},
    {"/UNINSTALL", kUninstall, false}, {"/UNINSTALL_COPY", kUninstallCopy, false},
    {"/REPAIR", kRepair, false}, {"/UPGRADE", kUpgrade, false},
};

// msiexec's "/l<flags>": the flags are letters of "iwearucmopvx" and "+!*".
bool IsMsiLogSwitch(WStrView argument) {
  if (argument.size() < 2 || AsciiLower(argument[1]) != WS('l')) return false;
  for (WChar c : argument.substr(2))
    if (WStrView(WS("iwearucmopvx+!*")).find(AsciiLower(c)) == WStrView::npos) return false;
  return true;
}

const Switch* SwitchOf(WStrView argument) {
  for (const Switch& s : kSwitches)
    if (Matches(argument, s.name, s.prefix)) return &s;
  static constexpr Switch kMsiLog = {"", kLog, false};
  return IsMsiLogSwitch(argument) ? &kMsiLog : nullptr;
}

bool IsBlank(WChar c) { return c == WS(' ') || c == WS('\t'); }

// The rest of the command line from its last "/D=" (or "-D="), which
// NSIS's habit makes the last argument, its spaces unquoted.
WStrView NsisInstallDir(WStrView commandLine) {
  for (std::size_t i = commandLine.size(); i-- > 1;) {
    WStrView rest = commandLine.substr(i);
    if ((rest[0] != WS('/') && rest[0] != WS('-')) || !IsBlank(commandLine[i - 1]) ||
        !Matches(rest.substr(1), "D=", true))
      continue;
    rest.remove_prefix(3);
    while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
    if (rest.size() >= 2 && rest.front() == WS('"') && rest.back() == WS('"')) rest = rest.substr(1, rest.size() - 2);
    return rest;
  }
  return WStrView();
}

void ChooseInstallDir(CommandLineChoice& choice, WStrView folder) {
  // A second, other folder or a switch without one: the line is refused.
  if (folder.empty() || (!choice.installDir.empty() && choice.installDir != folder)) choice.installDirConflict = true;
  choice.installDir = folder;
}

}  // namespace

WStrView FileNamePart(WStrView path) {
  const std::size_t slash = path.find_last_of(WS('\\'));
  return slash == WStrView::npos ? path : path.substr(slash + 1);
}

CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName, WStrView commandLine) {
  CommandLineChoice choice;
  WStrView handover;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    WStr argument = arguments[at];
    if (!argument.empty() && argument[0] == WS('-')) argument[0] = WS('/');  // as msiexec takes them
    const Switch* found = SwitchOf(argument);
    const SwitchKind kind = found ? found->kind : kHandOver;
    // A path in the next argument: one that is no switch.
    const WStr* next = at + 1 < arguments.size() ? &arguments[at + 1] : nullptr;
    if (next && (next->empty() || (*next)[0] == WS('/') || (*next)[0] == WS('-'))) next = nullptr;
    std::int32_t mode = -1;
    if (!found) {
      choice.ignored += WS(' ') + arguments[at];
      continue;
    }
    switch (kind) {
      case kQuiet: choice.quiet = true; [[fallthrough]];
      case kSilent: choice.silent = true; break;
      case kPassive: choice.passive = choice.silent = true; break;
      case kHelp: choice.help = true; break;
      case kAllowDowngrade: choice.allowDowngrade = true; break;
      case kLog:
        // "/LOG=" and "/LOG:" name no file; "/LOG" and "/l*v" may name the next.
        if (argument.size() == 5) next = nullptr;
        choice.log = next ? LogChoice::kFile : LogChoice::kDefaultFile;
        choice.logPath = next ? *next : WStr();
        at += next ? 1 : 0;
        break;
      case kLogPath:
        choice.log = LogChoice::kFile;
        choice.logPath = argument.substr(5);
        break;
      case kDir: ChooseInstallDir(choice, WStrView(argument).substr(std::char_traits<char>::length(found->name))); break;
      case kNsisDir: {
        // The last argument: the rest of the line is the folder.
        WStr folder = argument.substr(3);
        while (++at < arguments.size()) folder += WS(' ') + arguments[at];
        ChooseInstallDir(choice, commandLine.empty() ? WStrView(folder) : NsisInstallDir(commandLine));
        break;
      }
      case kHandOver: handover = WStrView(arguments[at]).substr(10); break;
      case kUninstall: case kUninstallCopy: mode = kModeUninstall; break;
      case kRepair: mode = kModeRepair; break;
      case kUpgrade: mode = kModeUpgrade; break;
    }
    if (mode == -1) continue;
    if (choice.mode == -1) {  // the first mode switch wins
      choice.mode = mode;
      choice.isUninstallCopy = kind == kUninstallCopy;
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
