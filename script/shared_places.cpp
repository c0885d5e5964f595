/*
 * Decides whether a full path is one of the shared system folders in a fixed table, and names such
 * a place for messages. Each entry except the drive root is resolved through the script's own
 * folder variable, climbed up `up` levels and given its tail. It is then compared with the path,
 * ignoring ASCII case, slash direction and final separators. Entries are tried in table order and
 * the first match wins, so the returned pointer always points into the static table.
 */
#include "script/shared_places.h"

#include <iterator>

#include "base/codepage.h"
#include "script/setup_script.h"

namespace {

// Order matters: SharedPlaceOf returns the first entry that matches. An entry that climbs (up 1 or
// 2) sits beside the unclimbed entry for the same variable, so both the parent and the folder
// itself are caught.
const SharedPlace kSharedPlaces[] = {
    {nullptr, WS(""), 0, false, "a drive root"},
    {"win", WS(""), 0, true, "the Windows folder"},
    {"pf32", WS(""), 0, false, "Program Files"},
    {"pf64", WS(""), 0, false, "Program Files"},
    {"pf32", WS("\\Common Files"), 0, false, "Common Files"},
    {"pf64", WS("\\Common Files"), 0, false, "Common Files"},
    {"commonappdata", WS(""), 0, false, "ProgramData"},
    {"usercommon", WS(""), 1, false, "the Users folder"},
    {"usercommon", WS(""), 0, false, "the public profile"},
    {"userappdata", WS(""), 2, false, "a user's profile"},
    {"userappdata", WS(""), 0, false, "a user's application data"},
    {"userprograms", WS(""), 1, false, "a Start menu"},
    {"userprograms", WS(""), 0, false, "a Start menu's programs"},
    {"commonprograms", WS(""), 1, false, "the common Start menu"},
    {"commonprograms", WS(""), 0, false, "the common Start menu's programs"},
    {"userdesktop", WS(""), 0, false, "a desktop"},
    {"commondesktop", WS(""), 0, false, "the common desktop"},
};

// Only ASCII letters are folded, to upper case, and '/' counts as '\\', so "c:/windows" and
// "C:\WINDOWS" compare equal.
WChar Fold(WChar c) { return (c >= WS('a') && c <= WS('z')) ? static_cast<WChar>(c - 32) : (c == WS('/') ? WS('\\') : c); }

WStrView WithoutFinalSlashes(WStrView path) {
  while (!path.empty() && (path.back() == WS('\\') || path.back() == WS('/'))) path.remove_suffix(1);
  return path;
}

bool SameText(WStrView a, WStrView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// "C:" or "C:\" (after the final backslashes are gone, "C:").
bool IsDriveRoot(WStrView path) {
  return path.size() == 2 && path[1] == WS(':') && ((Fold(path[0]) >= WS('A') && Fold(path[0]) <= WS('Z')));
}

// The place's folder on this script's system; false when the script has
// no such variable or the folder has no parent that far up.
bool FolderOf(const SetupScript& script, const SharedPlace& place, WStr& folder) {
  WideString value;
  if (script.GetString(place.variable, value) != kOk || value.View().empty()) return false;
  WStrView text = WithoutFinalSlashes(value.View());
  // Each step drops the last component, e.g. "C:\Users\Public" with up 1 becomes "C:\Users". A
  // value with no backslash left cannot climb and fails.
  for (unsigned i = 0; i < place.up; ++i) {
    const std::size_t slash = text.find_last_of(WS('\\'));
    if (slash == WStrView::npos) return false;
    text = WithoutFinalSlashes(text.substr(0, slash));
  }
  // A variable that resolves to "C:" or less after climbing names no shared folder of its own;
  // drive roots are left to the null-variable entry.
  if (text.size() <= 2) return false;  // nothing but a drive left
  folder.assign(text);
  folder += place.tail;
  return true;
}

}  // namespace

const SharedPlace* SharedPlaceOf(const SetupScript& script, WStrView path) {
  path = WithoutFinalSlashes(path);
  for (const SharedPlace& place : kSharedPlaces) {
    if (!place.variable) {
      if (IsDriveRoot(path)) return &place;
      continue;
    }
    WStr folder;
    if (!FolderOf(script, place, folder)) continue;
    if (SameText(path, folder)) return &place;
    // The separator check stops a sibling from matching as a prefix: for folder "C:\Windows", the
    // path "C:\Windows\System32" matches through path[10] == '\\', while "C:\WindowsOld" does not.
    if (place.withBelow && path.size() > folder.size() && path[folder.size()] == WS('\\') &&
        SameText(path.substr(0, folder.size()), folder))
      return &place;
  }
  return nullptr;
}

WStr SharedPlaceText(const SharedPlace& place) {
  WStr text = ToWide(place.what, kCodePageUtf8);
  if (!place.variable) return text;
  text += WS(" ($(") + ToWide(place.variable, kCodePageUtf8) + WS(")") + place.tail;
  // One "\.." per level climbed, so "a user's profile" reads "a user's profile
  // ($(userappdata)\..\..)".
  for (unsigned i = 0; i < place.up; ++i) text += WS("\\..");
  return text + WS(")");
}
