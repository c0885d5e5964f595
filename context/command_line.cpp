#include "context/command_line.h"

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

CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName) {
  CommandLineChoice choice;
  WStrView handover;
  for (const WStr& argument : arguments) {
    if (EqualsNoCase(argument, WS("/SILENT")) || EqualsNoCase(argument, WS("/S")) || EqualsNoCase(argument, WS("-S"))) {
      choice.silent = true;
    } else if (EqualsNoCase(argument, WS("/QUIET"))) {
      choice.quiet = true;
      choice.silent = true;
    } else if (EqualsNoCase(argument, WS("/LOG")) || EqualsNoCase(argument, WS("/LOG="))) {
      choice.log = LogChoice::kDefaultFile;
      choice.logPath.clear();
    } else if (StartsWithNoCase(argument, WS("/LOG="))) {
      choice.log = LogChoice::kFile;
      choice.logPath = argument.substr(5);
    } else if (StartsWithNoCase(argument, WS("/HANDOVER="))) {
      handover = WStrView(argument).substr(10);
    } else if (choice.mode != -1) {
      continue;  // the first mode switch wins
    } else if (EqualsNoCase(argument, WS("/UNINSTALL"))) {
      choice.mode = kModeUninstall;
    } else if (EqualsNoCase(argument, WS("/UNINSTALL_COPY"))) {
      choice.mode = kModeUninstall;
      choice.isUninstallCopy = true;
    } else if (EqualsNoCase(argument, WS("/REPAIR"))) {
      choice.mode = kModeRepair;
    } else if (EqualsNoCase(argument, WS("/UPGRADE"))) {
      choice.mode = kModeUpgrade;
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
  if (choice.mode != -1) return choice;
  WStr name(FileNamePart(programFileName));
  for (WChar& c : name) c = AsciiLower(c);
  if (name.find(WS("uninstall.exe")) != WStr::npos) {
    choice.mode = kModeRelaunch;
    choice.mayDeleteSelf = false;
  } else {
    choice.mode = kModeInstall;
  }
  return choice;
}
