#include "context/command_line.h"

#include "context/install_info.h"

namespace {

WChar AsciiLower(WChar c) { return (c >= WS('A') && c <= WS('Z')) ? static_cast<WChar>(c + 32) : c; }

bool EqualsNoCase(WStrView a, const WChar* b) {
  const WStrView other(b);
  if (a.size() != other.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(other[i])) return false;
  return true;
}

}  // namespace

WStrView FileNamePart(WStrView path) {
  const std::size_t slash = path.find_last_of(WS('\\'));
  return slash == WStrView::npos ? path : path.substr(slash + 1);
}

CommandLineChoice ParseSwitches(const std::vector<WStr>& arguments, WStrView programFileName) {
  CommandLineChoice choice;
  for (const WStr& argument : arguments) {
    if (EqualsNoCase(argument, WS("/SILENT")) || EqualsNoCase(argument, WS("/S")) || EqualsNoCase(argument, WS("-S"))) {
      choice.silent = true;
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
