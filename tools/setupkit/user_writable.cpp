#include "tools/setupkit/user_writable.h"

#include <algorithm>
#include <cctype>

#include "base/codepage.h"
#include "script/folders.h"

std::vector<std::string> PathParts(const std::string& path) {
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/'))
    return {};
  std::vector<std::string> parts;
  std::string part;
  auto take = [&]() {
    if (part == "..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/') {
      take();
    } else {
      part += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  take();
  return parts;
}

bool Within(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
  return !outer.empty() && inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

const char kUserWritableRisk[] =
    ": a user can make the folder first, or a junction in it, and the elevated run then writes where that user "
    "chose and installs files that user can replace";

// Where a user can take over the folder `folder` (a target path) before the
// elevated run writes into it, as "lies ..." text; "" when the folder is out
// of users' reach as far as the target's folders tell: a user profile, which
// its user owns; a folder of its own below ProgramData (the system's
// ProgramData\Microsoft excepted), or directly below a drive root, where any
// user may create folders (the system's folders there excepted: both
// Program Files, Windows, and Users, whose other profiles a run does not
// write).
std::string UserWritablePlace(const std::string& folder, const CheckTarget& target) {
  const std::vector<std::string> parts = PathParts(folder);
  if (parts.size() < 2) return "";  // a drive root itself: nobody makes it
  FolderTarget facts;
  facts.os64 = target.os64;
  facts.language = target.language;
  const TableFolderProvider folders(facts);
  auto folderOf = [&](int csidl) {
    WStr path;
    return folders.GetFolder(csidl, path) == kOk ? FromWide(path) : std::string();
  };
  // The profile is the folder that holds the user's desktop.
  std::string profile = folderOf(kFolderDesktop);
  profile.erase(std::min(profile.size(), profile.find_last_of('\\')));
  const std::string programData = folderOf(kFolderCommonAppData);
  const std::vector<std::string> profileParts = PathParts(profile), programDataParts = PathParts(programData);
  if (Within(parts, profileParts)) return "in a user profile (" + profile + "), which its user owns";
  if (Within(parts, programDataParts)) {
    std::vector<std::string> system = programDataParts;
    system.push_back("microsoft");
    if (parts.size() == programDataParts.size() || Within(parts, system)) return "";
    return "under " + programData + ", where any user may create folders";
  }
  // Both Program Files folders: the 32-bit engine's shell folders name only
  // the 32-bit programs' one on a 64-bit system, $(pf64) the other.
  for (const std::string& system : {folderOf(kFolderProgramFiles), folderOf(kFolderProgramFilesX86),
                                    BuiltinValue(target, "pf64"), folderOf(kFolderWindows), folderOf(kFolderDesktop)}) {
    const std::vector<std::string> known = PathParts(system);
    if (known.size() >= 2 && known[0] == parts[0] && known[1] == parts[1]) return "";
  }
  return "directly under a drive root, where any user may create folders";
}
