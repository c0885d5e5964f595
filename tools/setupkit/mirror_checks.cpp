// The checks across the lists of one target: the uninstall takes out what
// the install leaves (unless the install step says Keep="true"); nothing
// deletes a place other products or the system share whole; what a step
// runs or points at from the product's folders is installed before it;
// certificates imported from files go out by file; and the Firefox step's
// tools are in the package.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "actions/certificate_actions.h"
#include "actions/file_actions.h"
#include "actions/process_actions.h"
#include "actions/registry_actions.h"
#include "actions/shortcut_action.h"
#include "actions/task_action.h"
#include "actions/trusted_site_actions.h"
#include "base/codepage.h"
#include "browser/firefox_files.h"
#include "script/shared_places.h"
#include "sysops/certificate_stores.h"
#include "tools/setupkit/checker.h"
#include "tools/setupkit/firefox_tools.h"

namespace {

// Lowers each byte through unsigned char, as tolower requires, so bytes above 127 in UTF-8 text
// are never passed as negative values.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A path or key as compared: backslashes, no final one, lower case.
std::string Comparable(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return Lower(path);
}

// Strictly below: the prefix must be followed by a backslash, so "c:\app2" is not below "c:\app",
// and a path is not below itself.
bool Below(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '\\';
}
// AtOrBelow accepts the folder itself too; Removes and the folder tests use it where a DelDir of a
// folder covers that folder as well.
bool AtOrBelow(const std::string& path, const std::string& folder) { return path == folder || Below(path, folder); }


// The SHA-1 digest of `bytes` as 40 lower-case hexadecimal digits: a
// certificate file's thumbprint, as UnRegCertFile's Thumbprint names it.
std::string Sha1Hex(const std::string& bytes) {
  // The five state words start at the SHA-1 standard's initial values. The input is copied into
  // message so that padding leaves bytes untouched.
  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  std::string message = bytes;
  // The bit length is taken from the unpadded input, as the trailer of the last block needs it.
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  // Padding: 0x80, then zeros up to 56 mod 64, then 8 length bytes. A 55-byte input fills exactly
  // one 64-byte block; a 56-byte input needs two, 128 bytes.
  message += static_cast<char>(0x80);
  while (message.size() % 64 != 56) message += '\0';
  // The 64-bit length is appended most significant byte first.
  for (int i = 7; i >= 0; --i) message += static_cast<char>((bits >> (i * 8)) & 0xFF);
  // Rotate left; it is only called with 1, 5 and 30, so the right shift by 32 - n never reaches
  // 32.
  const auto rotate = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::uint32_t w[80];
    // Each 64-byte block gives sixteen 32-bit words read big-endian.
    for (int i = 0; i < 16; ++i) {
      w[i] = 0;
      for (int b = 0; b < 4; ++b) w[i] = (w[i] << 8) | static_cast<unsigned char>(message[block + i * 4 + b]);
    }
    // The schedule extends the 16 words to 80, each the XOR of four earlier words rotated by one.
    for (int i = 16; i < 80; ++i) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      // The round function and constant change every 20 rounds; rounds 20–39 and 60–79 share the
      // parity function and differ only in k.
      const std::uint32_t f = i < 20 ? (b & c) | (~b & d) : i < 40 ? b ^ c ^ d : i < 60 ? (b & c) | (b & d) | (c & d) : b ^ c ^ d;
      const std::uint32_t k = i < 20 ? 0x5A827999u : i < 40 ? 0x6ED9EBA1u : i < 60 ? 0x8F1BBCDCu : 0xCA62C1D6u;
      const std::uint32_t next = rotate(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotate(b, 30);
      b = a;
      a = next;
    }
    // Each block's result is added into the running state, so later blocks chain on earlier ones.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string hex;
  // Five words × 8 hex digits gives the 40 lower-case digits, most significant nibble first, the
  // same form WhatStepsTakeOut builds from a Thumbprint attribute.
  for (std::uint32_t word : h)
    for (int shift = 28; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(word >> shift) & 0xF];
  return hex;
}

// ---------------------------------------------------------------- the steps of a target

// One action of the four lists, in run order within its side.
struct Step {
  // The action as written: its position and text for findings and for the suggested fixes.
  XmlNode raw;
  // The same action after expansion: its paths, keys and names are what gets compared.
  XmlNode expanded;
  const ActionKind* kind;
  // Points into kRunLists, so it stays valid for the program's run.
  const RunList* list;
  bool install;       // in an install list
  // Counts every child element of a side, unknown kinds and skipped os64 steps included, and runs
  // on across that side's lists in kRunLists order.
  std::size_t order;  // run order within its side (the finish list after the main list)
  // Kept for findings that name another step by "line N".
  int line;
};

// Walks kRunLists in its order and takes, for each list name, the first <Action name="...">
// element. raw and expanded are read pairwise by index, so they must hold the same lists in the
// same order.
std::vector<Step> StepsOf(const std::vector<XmlNode>& raw, const std::vector<XmlNode>& expanded, bool os64) {
  std::vector<Step> steps;
  // Index 0 counts install positions, index 1 uninstall positions.
  std::size_t order[2] = {0, 0};
  for (const RunList& list : kRunLists) {
    for (std::size_t i = 0; i < raw.size() && i < expanded.size(); ++i) {
      const char* name = AttributeOf(expanded[i], "name");
      if (NameOf(expanded[i]) != "Action" || !name || list.name != std::string(name)) continue;
      const std::vector<XmlNode> rawActions = XmlChildElements(raw[i]), actions = XmlChildElements(expanded[i]);
      const bool install = list.kind == kForInstall;
      for (std::size_t a = 0; a < actions.size() && a < rawActions.size(); ++a) {
        const ActionKind* kind = FindBuiltinActionKind(NameOf(actions[a]).c_str());
        // The position is taken before the kind test, so an unknown element still moves the order
        // of the steps after it.
        const std::size_t at = order[install ? 0 : 1]++;
        if (!kind) continue;
        // A step for 64-bit systems only does nothing on a 32-bit one.
        const char* os = AttributeOf(actions[a], "os");
        // Skipped only when the kind declares an os attribute at all; on a 64-bit target every
        // os64 step is kept.
        if (!os64 && os && std::strcmp(os, "os64") == 0 && kind->FindAttribute("os")) continue;
        steps.push_back(Step{rawActions[a], actions[a], kind, &list, install, at, PositionOf(rawActions[a]).line});
      }
      // A second list of the same name is ignored, as the engine ignores it.
      break;  // the engine takes the first list of a name
    }
  }
  return steps;
}

// ---------------------------------------------------------------- what the install leaves

enum class Thing { kFile, kFolder, kValue, kTask, kSite, kCertificate };

// Something an install step leaves on the system.
struct Made {
  // Points into the steps vector WhatTheInstallLeaves is given; that vector must outlive every
  // Made and not change while they exist.
  const Step* step;
  Thing thing;
  std::string name;        // compared: a path, a key, a task name, a URL, a certificate file
  std::string value;       // kValue: the value's name (lower case); unused for a key alone
  bool keyAlone = false;   // kValue: a key a .reg file makes without values
  bool view64 = false;     // kValue: in the 64-bit view of a 64-bit system
  std::string store;       // kCertificate, upper case
  // An empty thumbprint is matched by any thumbprint removal in the same store (see Removes).
  std::string thumbprint;  // kCertificate: of the packaged file; "" when it cannot be read
  std::string shown;       // for the author, as written
  std::string fix;         // the uninstall step that removes it
};

// What an uninstall step (or a later install step) removes.
struct Removal {
  // Points into the same steps vector; After reads its install flag and order.
  const Step* step;
  Thing thing;             // kFolder: a DelDir, which takes what is in it
  std::string name;
  std::string value;
  // Set when the DelRegister names no value.
  bool wholeKey = false;   // kValue: the key with everything below it
  bool ifEmpty = false;    // kValue: the key only when it is empty
  bool view64 = false;
  std::string store;
  std::string thumbprint;       // by thumbprint, 40 lower-case digits
  std::string shown;            // the key or name as written
};

// Example: a file "c:\app\a.dll" is removed by DelFile "c:\app\a.dll" or by DelDir "c:\app". A
// registry value needs the same view, and then either the same key and value name, or a whole-key
// delete at or above its key.
bool Removes(const Removal& r, const Made& m) {
  switch (m.thing) {
    case Thing::kFile:
      return (r.thing == Thing::kFile && r.name == m.name) || (r.thing == Thing::kFolder && AtOrBelow(m.name, r.name));
    case Thing::kFolder: return r.thing == Thing::kFolder && AtOrBelow(m.name, r.name);
    case Thing::kValue:
      if (r.thing != Thing::kValue || r.view64 != m.view64) return false;
      // With IfEmpty, a whole-key delete only takes a key a .reg file made without values under
      // the same name; a key holding values is not empty.
      if (r.wholeKey) return r.ifEmpty ? m.keyAlone && r.name == m.name : AtOrBelow(m.name, r.name);
      return !m.keyAlone && r.name == m.name && r.value == m.value;
    case Thing::kTask:
    case Thing::kSite: return r.thing == m.thing && r.name == m.name;
    case Thing::kCertificate:
      if (r.thing != Thing::kCertificate || r.store != m.store) return false;
      // A certificate file the check cannot read may be the one a thumbprint names.
      return r.thumbprint.empty() ? r.name == m.name : m.thumbprint.empty() || r.thumbprint == m.thumbprint;
  }
  // Reached only for a Thing value outside the cases above.
  return false;
}

// Why `r`, which removes nothing the install made, was probably meant to
// remove `m`; "" when it was not.
std::string NearMiss(const Removal& r, const Made& m) {
  if (r.thing != m.thing && !(m.thing == Thing::kFile && r.thing == Thing::kFolder)) return "";
  // Indexed by the view64 bools: false gives "32-bit", true "64-bit".
  const char* view[] = {"32-bit", "64-bit"};
  switch (m.thing) {
    case Thing::kValue: {
      // A copy with the made value's view tests whether the view is the only difference.
      Removal other = r;
      other.view64 = m.view64;
      if (r.view64 != m.view64 && Removes(other, m))
        return std::string("removes it in the ") + view[r.view64] + " view, not the " + view[m.view64] +
               " view the install writes (" + (m.view64 ? "add Key64=\"true\" there" : "leave Key64 out there") + ")";
      // Same view and value name but a key at most two edits away, such as "software\acme\ap"
      // against "software\acme\app", is taken as a typo for the key.
      if (r.view64 == m.view64 && !r.wholeKey && r.name != m.name && EditDistance(r.name, m.name) <= 2)
        return "removes " + Quoted(r.shown) + ", another key";
      // Same key but a value name at most two edits away.
      if (r.view64 == m.view64 && !r.wholeKey && r.name == m.name && r.value != m.value && EditDistance(r.value, m.value) <= 2)
        return "removes the value " + Quoted(r.shown) + ", another name";
      return "";
    }
    case Thing::kCertificate:
      // Same certificate, by file path or by thumbprint, taken out of another store.
      if (r.store != m.store && (r.thumbprint.empty() ? r.name == m.name : r.thumbprint == m.thumbprint))
        return "takes it out of the store " + r.store + ", not " + m.store;
      // Same store, but both thumbprints are known and differ: the Thumbprint names another
      // certificate.
      if (r.store == m.store && !r.thumbprint.empty() && !m.thumbprint.empty() && r.thumbprint != m.thumbprint)
        return "names the thumbprint " + r.thumbprint + ", not this certificate's " + m.thumbprint;
      return "";
    // Files, folders, tasks and sites: a name of the same thing at most two edits away.
    default:
      if (r.thing == m.thing && r.name != m.name && EditDistance(r.name, m.name) <= 2)
        return "removes " + Quoted(r.shown) + ", another name";
      return "";
  }
}

// Lower-case short roots and the full names KeyName turns them into, so "HKLM" and
// "HKEY_LOCAL_MACHINE" give the same key.
const char* const kRegistryAbbreviations[][2] = {{"hklm", "hkey_local_machine"},
                                                 {"hkcu", "hkey_current_user"},
                                                 {"hkcr", "hkey_classes_root"},
                                                 {"hku", "hkey_users"},
                                                 {"hkcc", "hkey_current_config"}};

// "hkey_local_machine\software\x" from a root and a key.
std::string KeyName(std::string root, const std::string& key) {
  // Example: ("HKLM", "Software/Acme\") gives "hkey_local_machine\software\acme".
  root = Lower(root);
  for (const auto& pair : kRegistryAbbreviations)
    if (root == pair[0]) root = pair[1];
  const std::string rest = Comparable(key);
  // An empty key gives the root alone, which IsSystemKey treats as a system key.
  return rest.empty() ? root : root + "\\" + rest;
}

// Only the machine's part of the registry has two views.
bool InTwoViews(const std::string& keyName) {
  // Tested as a prefix of KeyName's form, whose root is already the full name.
  return keyName.rfind("hkey_local_machine", 0) == 0 || keyName.rfind("hkey_classes_root", 0) == 0;
}

// A present attribute is true only when it reads "true" in any case; an absent one takes `absent`,
// which NoteSharedDeletions sets for CheckIsEmpty, so leaving it out keeps the folder.
bool IsTrue(XmlNode element, const char* name, bool absent = false) {
  const char* value = AttributeOf(element, name);
  return value ? EqualsNoCase(value, "true") : absent;
}

// The values a .reg file's text writes, each with its key (as KeyName
// makes it, the value's name in lower case, or keyAlone for a key written
// without values).
struct RegFileEntry {
  std::string key;
  std::string value;
  bool keyAlone;
  std::string root;    // as written
  std::string subKey;  // as written
};
// Reads the file in UTF-16LE when it starts with the FF FE mark, and as single bytes otherwise.
std::vector<RegFileEntry> RegFileEntries(const std::string& bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    // Each two-byte unit past the mark keeps its low byte when the high byte is zero; any other
    // character becomes '?'.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += bytes[i + 1] == 0 ? bytes[i] : '?';  // names outside ASCII compare as written nowhere
  } else {
    text = bytes;
  }
  std::vector<RegFileEntry> entries;
  std::string key, root, subKey;
  bool valued = false;
  // A key header with no value line before the next header, or before the end, is recorded as
  // keyAlone, which a DelRegister with IfEmpty can match.
  auto endKey = [&] {
    if (!key.empty() && !valued) entries.push_back(RegFileEntry{key, "", true, root, subKey});
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // A header needs at least one character between the brackets.
    if (line.size() > 2 && line[0] == '[' && line.back() == ']') {
      endKey();
      key.clear();
      valued = false;
      // key stays cleared, so the value lines under a deleted key are skipped until the next
      // header.
      if (line[1] == '-') continue;  // a key the file deletes
      const std::string path = line.substr(1, line.size() - 2);
      const std::size_t slash = path.find('\\');
      root = path.substr(0, slash);
      // A header with no backslash, such as "[HKEY_CURRENT_USER]", gives an empty subKey.
      subKey = slash == std::string::npos ? "" : path.substr(slash + 1);
      key = KeyName(root, subKey);
    } else if (!key.empty() && !line.empty() && (line[0] == '"' || line[0] == '@')) {
      std::string name;
      std::size_t equals = 1;
      if (line[0] == '"') {
        // A backslash escapes the next character, so "a\"b" gives the name a"b.
        for (equals = 1; equals < line.size() && line[equals] != '"'; ++equals) {
          if (line[equals] == '\\' && equals + 1 < line.size()) ++equals;
          name += line[equals];
        }
        // Steps past the closing quote. For "Path"=- the loop stops at index 5, so equals is 6,
        // the '='.
        ++equals;
      }
      // "=-" deletes a value, so it is not recorded and the key's valued flag stays as it was.
      if (equals < line.size() && line.compare(equals, 2, "=-") == 0) continue;  // a value the file deletes
      entries.push_back(RegFileEntry{key, Lower(name), false, root, subKey});
      valued = true;
    }
  }
  endKey();
  return entries;
}

// A registry key's own place, from the system's own keys, below the root:
// deleting one whole takes settings of Windows and of every program.
const char* const kSystemKeys[] = {
    "",
    "software",
    "software\\microsoft",
    "software\\classes",
    "software\\classes\\clsid",
    "software\\classes\\interface",
    "software\\classes\\typelib",
    "software\\classes\\appid",
    "software\\policies",
    "software\\clients",
    "software\\registeredapplications",
    "software\\odbc",
    "software\\microsoft\\windows",
    "software\\microsoft\\windows\\currentversion",
    "software\\microsoft\\windows\\currentversion\\uninstall",
    "software\\microsoft\\windows\\currentversion\\run",
    "software\\microsoft\\windows\\currentversion\\runonce",
    "software\\microsoft\\windows\\currentversion\\app paths",
    "software\\microsoft\\windows\\currentversion\\explorer",
    "software\\microsoft\\windows nt",
    "software\\microsoft\\windows nt\\currentversion",
    "software\\microsoft\\cryptography",
    "software\\microsoft\\systemcertificates",
    "system",
    "system\\currentcontrolset",
    "system\\currentcontrolset\\services",
    "system\\currentcontrolset\\control",
    "clsid",
    "interface",
    "typelib",
    "appid",
    "*",
    "directory",
    "folder",
    ".default",
};

// Whether `keyName` (KeyName's form) is one of the system's own keys. The
// 32-bit view's SOFTWARE\WOW6432Node mirrors SOFTWARE, and is one itself.
bool IsSystemKey(const std::string& keyName) {
  // rest is the key below its root; a root alone gives "", which kSystemKeys lists.
  const std::size_t slash = keyName.find('\\');
  std::string rest = slash == std::string::npos ? "" : keyName.substr(slash + 1);
  if (rest == "software\\wow6432node") return true;
  // 21 is the length of "software\wow6432node\":
  // "hkey_local_machine\software\wow6432node\microsoft" is read as "software\microsoft", a system
  // key.
  if (rest.rfind("software\\wow6432node\\", 0) == 0) rest = "software\\" + rest.substr(21);
  return std::find(std::begin(kSystemKeys), std::end(kSystemKeys), rest) != std::end(kSystemKeys);
}

// The key's depth below SOFTWARE (or SOFTWARE\WOW6432Node): 1 for a vendor's
// key; 0 for a key elsewhere.
std::size_t DepthBelowSoftware(const std::string& keyName) {
  // Example: "hkey_local_machine\software\acme" gives rest "acme", 0 backslashes + 1 = 1;
  // "...\software\acme\app" gives 2; "...\software" itself gives 0, since it lacks the trailing
  // backslash.
  const std::size_t slash = keyName.find('\\');
  std::string rest = slash == std::string::npos ? "" : keyName.substr(slash + 1);
  if (rest.rfind("software\\wow6432node\\", 0) == 0) rest = rest.substr(21);
  else if (rest.rfind("software\\", 0) == 0) rest = rest.substr(9);
  else return 0;
  return static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\\')) + 1;
}

// A packaged file's bytes and its path in the product folder, by the path
// a script names it by (below $(srcroot)); false for a path outside the
// package and for a file it lacks.
using PackagedBytes = std::function<bool(const std::string& path, std::string& bytes, std::string& file)>;

// What the install steps leave on the system, but those with Keep="true".
std::vector<Made> WhatTheInstallLeaves(const TargetScript& t, const std::vector<Step>& steps,
                                       const std::string& installDir, bool os64, const PackagedBytes& packaged) {
  // Absent attributes are passed to Utf8 as null and are read as empty by the tests below.
  auto text = [&t](XmlNode node, const char* name) { return Utf8(t, AttributeOf(node, name)); };
  std::vector<Made> made;
  // The install folder is added at most once, after the first File step that writes into it.
  bool installFolderMade = false;
  for (const Step& s : steps) {
    // Uninstall steps make nothing here; they are collected by WhatStepsTakeOut.
    if (!s.install || IsTrue(s.expanded, kKeepAttribute.name)) continue;
    // The returned pointer is used at once, before the next add: a later push_back may move the
    // vector's elements.
    auto add = [&](Thing thing, const std::string& name, const std::string& shown, const std::string& fix) {
      Made m;
      m.step = &s;
      m.thing = thing;
      m.name = name;
      m.shown = shown;
      m.fix = fix;
      made.push_back(m);
      return &made.back();
    };
    if (s.kind == &kFileKind) {
      const std::string src = text(s.expanded, kFileSrc.name), dest = text(s.expanded, kFileDest.name);
      const std::string rawDest = text(s.raw, kFileDest.name);
      if (dest.empty()) continue;
      const UsedDest used = DestOfFileAction(src, dest);
      // A folder copy is compared by its target folder, a single file by its Dest.
      const std::string target = Comparable(used.folderCopy ? used.target : dest);
      if (used.folderCopy) {
        std::string rawFolder = rawDest;  // without the "\*" a folder copy's Dest ends in
        // Strips the final "\*" and separators from the Dest as written: "$(InstallDir)\data\*"
        // gives "$(InstallDir)\data".
        while (!rawFolder.empty() && (rawFolder.back() == '*' || rawFolder.back() == '\\' || rawFolder.back() == '/'))
          rawFolder.pop_back();
        add(Thing::kFolder, target, "the folder " + rawFolder,
            "<DelDir Src=\"" + rawFolder + "\" CheckIsEmpty=\"false\"/>");
      } else {
        add(Thing::kFile, target, rawDest, "<DelFile Src=\"" + rawDest + "\"/>");
      }
      // A folder copy onto the install folder itself already added that folder; any other File
      // step at or below it adds the install folder once, with a DelDir fix.
      if (!installFolderMade && !installDir.empty() && AtOrBelow(target, installDir) &&
          (target != installDir || !used.folderCopy)) {
        installFolderMade = true;
        add(Thing::kFolder, installDir, "the install folder $(InstallDir)", "<DelDir Src=\"$(InstallDir)\"/>");
      }
    } else if (s.kind == &kCreateShortcutKind) {
      const std::string root = text(s.expanded, "RootPath"), sub = text(s.expanded, "SubDirName"),
                        name = text(s.expanded, "Name");
      std::string rawPath = text(s.raw, "RootPath");
      if (!text(s.raw, "SubDirName").empty()) rawPath += "\\" + text(s.raw, "SubDirName");
      rawPath += "\\" + text(s.raw, "Name");
      // Names shorter than four characters compare against "" and get ".lnk" added.
      const bool lnk = EqualsNoCase(name.size() >= 4 ? name.substr(name.size() - 4) : "", ".lnk");
      if (!lnk) rawPath += ".lnk";
      const std::string path = root + (sub.empty() ? "" : "\\" + sub) + "\\" + name + (lnk ? "" : ".lnk");
      add(Thing::kFile, Comparable(path), "the shortcut " + rawPath, "<DelFile Src=\"" + rawPath + "\"/>");
      if (!sub.empty()) {
        // Only the first part of SubDirName is recorded as a folder: "Acme\App" gives root\acme,
        // whose suggested DelDir keeps it while anything else is in it.
        const std::string top = Comparable(sub).substr(0, Comparable(sub).find('\\'));
        const std::string rawTop = text(s.raw, "RootPath") + "\\" + text(s.raw, "SubDirName").substr(
                                                                    0, text(s.raw, "SubDirName").find_first_of("\\/"));
        add(Thing::kFolder, Comparable(root) + "\\" + top, "the shortcut's folder " + rawTop,
            "<DelDir Src=\"" + rawTop + "\" CheckIsEmpty=\"true\"/>");
      }
    } else if (s.kind == &kAddRegisterKind) {
      const std::string key = KeyName(text(s.expanded, kRegistryRoot.name), text(s.expanded, kRegistrySubKey.name));
      // The 64-bit view applies only on a 64-bit target, under a root InTwoViews accepts, with
      // Key64 true.
      const bool view64 = os64 && InTwoViews(key) && IsTrue(s.expanded, kRegistryKey64.name);
      // The value name as written is for the message and fix; the expanded one, lower-cased, is
      // compared.
      const std::string valueName = text(s.raw, kAddRegisterValueName.name);
      Made* m = add(Thing::kValue, key,
                    text(s.raw, kRegistryRoot.name) + "\\" + text(s.raw, kRegistrySubKey.name) + " value " +
                        Quoted(valueName) + (view64 ? " in the 64-bit view" : ""),
                    "<DelRegister Root=\"" + text(s.raw, kRegistryRoot.name) + "\" SubKey=\"" +
                        text(s.raw, kRegistrySubKey.name) + "\" ValueName=\"" + valueName + "\"" +
                        (view64 ? " Key64=\"true\"" : "") + "/>");
      m->value = Lower(text(s.expanded, kAddRegisterValueName.name));
      m->view64 = view64;
    } else if (s.kind == &kRunRegFileKind) {
      std::string bytes, file;
      // A .reg file outside the package, or one it lacks, adds nothing, so its keys are not
      // checked.
      if (!packaged(text(s.expanded, "Src"), bytes, file)) continue;
      const bool view64 = os64 && IsTrue(s.expanded, "Key64");
      std::vector<std::string> keys;
      for (const RegFileEntry& entry : RegFileEntries(bytes)) {
        const bool inView = view64 && InTwoViews(entry.key);
        // The root by its full name, as Root takes it.
        std::string rootUpper = entry.key.substr(0, entry.key.find('\\'));
        std::transform(rootUpper.begin(), rootUpper.end(), rootUpper.begin(), [](unsigned char c) { return std::toupper(c); });
        const std::string& subKey = entry.subKey;
        // One Made per value or valueless key; each fix deletes the key whole, and NoteLeftBehind
        // reports only one finding for each run of them.
        Made* m = add(Thing::kValue, entry.key,
                      "the key " + rootUpper + "\\" + subKey + (inView ? " in the 64-bit view" : "") + " its file " +
                          file + " writes",
                      "<DelRegister Root=\"" + rootUpper + "\" SubKey=\"" + subKey + "\"" +
                          (inView ? " Key64=\"true\"" : "") + "/>");
        m->value = entry.value;
        m->keyAlone = entry.keyAlone;
        m->view64 = inView;
      }
    } else if (s.kind == &kSetAppTaskSchedulerKind) {
      const char* type = AttributeOf(s.expanded, "Type");
      // Delete, Run and End act on an existing task; any other Type, or none, counts as creating
      // one.
      const bool other = type && (std::strcmp(type, "Delete") == 0 || std::strcmp(type, "Run") == 0 ||
                                  std::strcmp(type, "End") == 0);
      if (other) continue;
      add(Thing::kTask, Lower(text(s.expanded, "Name")), "the task " + Quoted(text(s.raw, "Name")),
          "<SetAppTaskScheduler Name=\"" + text(s.raw, "Name") + "\" Type=\"Delete\"/>");
    } else if (s.kind == &kAddTrustedSiteKind) {
      add(Thing::kSite, Lower(text(s.expanded, "Url")), "the trusted site " + Quoted(text(s.raw, "Url")),
          "<DelTrustedSite Url=\"" + text(s.raw, "Url") + "\"/>");
    } else if (s.kind == &kRegCertFileKind) {
      // StoreName defaults to "MY" and is upper-cased, as WhatStepsTakeOut does, so stores compare
      // whatever their case.
      std::string store = AttributeOf(s.expanded, kRegCertFileStoreName.name) ? text(s.expanded, kRegCertFileStoreName.name) : "MY";
      std::transform(store.begin(), store.end(), store.begin(), [](unsigned char c) { return std::toupper(c); });
      Made* m = add(Thing::kCertificate, Comparable(text(s.expanded, kRegCertFileSrc.name)),
                    "the certificate " + text(s.raw, kRegCertFileSrc.name) + " in the store " + store,
                    "<UnRegCertFile Src=\"" + text(s.raw, kRegCertFileSrc.name) + "\" StoreName=\"" + store + "\"/>");
      m->store = store;
      std::string bytes, file;
      // The thumbprint stays "" when the file cannot be read; Removes then lets any thumbprint in
      // the same store match.
      if (packaged(text(s.expanded, kRegCertFileSrc.name), bytes, file)) m->thumbprint = Sha1Hex(bytes);
    }
  }
  return made;
}

// What each step takes out.
std::vector<Removal> WhatStepsTakeOut(const TargetScript& t, const std::vector<Step>& steps, bool os64) {
  // Install steps are collected too: After lets a later install step take out what an earlier one
  // made.
  auto text = [&t](XmlNode node, const char* name) { return Utf8(t, AttributeOf(node, name)); };
  std::vector<Removal> removals;
  for (const Step& s : steps) {
    Removal r;
    r.step = &s;
    // Both kinds are compared by their Src in Comparable form; a DelDir is a kFolder removal
    // covering everything at or below it.
    if (s.kind == &kDelFileKind || s.kind == &kDelDirKind) {
      r.thing = s.kind == &kDelFileKind ? Thing::kFile : Thing::kFolder;
      r.name = Comparable(text(s.expanded, "Src"));
      r.shown = text(s.raw, "Src");
    } else if (s.kind == &kDelRegisterKind) {
      r.thing = Thing::kValue;
      r.name = KeyName(text(s.expanded, kRegistryRoot.name), text(s.expanded, kRegistrySubKey.name));
      // Same view rule as WhatTheInstallLeaves, so matching values agree on view64.
      r.view64 = os64 && InTwoViews(r.name) && IsTrue(s.expanded, kRegistryKey64.name);
      r.value = Lower(text(s.expanded, kDelRegisterValueName.name));
      r.wholeKey = r.value.empty();
      // shown is what NearMiss quotes: the subkey for a whole-key delete, the value name
      // otherwise.
      r.shown = r.wholeKey ? text(s.raw, kRegistrySubKey.name) : text(s.raw, kDelRegisterValueName.name);
      r.ifEmpty = IsTrue(s.expanded, kDelRegisterIfEmpty.name);
    } else if (s.kind == &kSetAppTaskSchedulerKind) {
      const char* type = AttributeOf(s.expanded, "Type");
      // Only Type="Delete" removes a task; other SetAppTaskScheduler steps are not removals.
      if (!type || std::strcmp(type, "Delete") != 0) continue;
      r.thing = Thing::kTask;
      r.name = Lower(text(s.expanded, "Name"));
      r.shown = text(s.raw, "Name");
    } else if (s.kind == &kDelTrustedSiteKind) {
      r.thing = Thing::kSite;
      r.name = Lower(text(s.expanded, "Url"));
      r.shown = text(s.raw, "Url");
    } else if (s.kind == &kUnRegCertFileKind) {
      r.thing = Thing::kCertificate;
      r.name = Comparable(text(s.expanded, kUnRegCertFileSrc.name));
      std::uint8_t sha1[kThumbprintBytes];
      const char* thumbprint = AttributeOf(s.expanded, kUnRegCertFileThumbprint.name);
      // An unparseable Thumbprint leaves r.thumbprint empty, so the removal falls back to matching
      // by file path.
      if (thumbprint && ParseThumbprint(thumbprint, sha1))
        for (std::uint8_t byte : sha1) {
          // Two lower-case digits per byte: the same form as Sha1Hex, so the strings compare
          // directly.
          r.thumbprint += "0123456789abcdef"[byte >> 4];
          r.thumbprint += "0123456789abcdef"[byte & 0xF];
        }
      // Store defaults and case follow the install side.
      r.store = AttributeOf(s.expanded, kUnRegCertFileStoreName.name) ? text(s.expanded, kUnRegCertFileStoreName.name) : "MY";
      std::transform(r.store.begin(), r.store.end(), r.store.begin(), [](unsigned char c) { return std::toupper(c); });
    } else {
      continue;
    }
    removals.push_back(r);
  }
  return removals;
}

// Whether the last part of a folder or key (as compared) is the product's
// name, blanks left out: the product's own, not a vendor's.
bool NamedAfterProduct(const std::string& path, const TargetScript& t) {
  WideString product;
  // Without the product name fact nothing counts as named after the product.
  if (t.script->GetString(kProductNameFact, product) != kOk) return false;
  auto squeezed = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return Lower(text);
  };
  // Example: "c:\program files\acme\my app" with the product "My App" gives "myapp" against
  // "myapp": true.
  const std::size_t slash = path.find_last_of('\\');
  const std::string last = squeezed(slash == std::string::npos ? path : path.substr(slash + 1));
  return !last.empty() && last == squeezed(FromWide(product.View()));
}

using Reporter = std::function<void(XmlPosition where, bool error, const std::string& finding)>;

// Whether `r` runs late enough to take out `m`: any uninstall step, or an
// install step after the one that made it.
bool After(const Removal& r, const Made& m) { return !r.step->install || r.step->order > m.step->order; }

// The step's kind in angle brackets, as findings name steps.
std::string StepText(const Step& s) { return "<" + std::string(s.kind->name) + ">"; }

// The raw element's line, so findings can point at another step.
std::string LineText(const Step& s) { return "line " + std::to_string(s.line); }

// Everything an install step leaves that no uninstall step takes out: one
// finding per step, naming an uninstall step that was probably meant to.
void NoteLeftBehind(const std::vector<Made>& made, const std::vector<Removal>& removals, const Reporter& report) {
  // used marks removals that took something out, so they are not offered as near misses.
  std::vector<bool> used(removals.size()), removed(made.size());
  for (std::size_t m = 0; m < made.size(); ++m)
    for (std::size_t r = 0; r < removals.size(); ++r)
      if (After(removals[r], made[m]) && Removes(removals[r], made[m])) removed[m] = used[r] = true;
  for (std::size_t m = 0; m < made.size(); ++m) {
    if (removed[m]) continue;
    const Made& left = made[m];
    // A .reg file's keys: one finding for the step.
    if (m > 0 && made[m - 1].step == left.step && !removed[m - 1] && left.step->kind == &kRunRegFileKind) continue;
    std::string nearMiss;
    for (std::size_t r = 0; r < removals.size() && nearMiss.empty(); ++r) {
      // Only uninstall steps that matched nothing are offered as the likely intended removal.
      if (used[r] || removals[r].step->install) continue;
      // The first reason found, in step order, is the one named.
      const std::string why = NearMiss(removals[r], left);
      if (!why.empty()) nearMiss = "; " + StepText(*removals[r].step) + " at " + LineText(*removals[r].step) + " " + why;
    }
    // Findings are warnings, placed at the leaving step as written.
    report(PositionOf(left.step->raw), false,
           StepText(*left.step) + " leaves " + left.shown + ", which no uninstall step removes" + nearMiss +
               ": it stays on the customer's machine after uninstall; add " + left.fix +
               " to the uninstall list, or Keep=\"true\" to this step if it is left on purpose");
  }
}

// Tree deletes of a place the product does not own: errors.
void NoteSharedDeletions(const TargetScript& t, const std::vector<Step>& steps, const std::vector<Made>& made,
                         const std::string& installDir, const Reporter& report) {
  auto text = [&t](XmlNode node, const char* name) { return Utf8(t, AttributeOf(node, name)); };
  for (const Step& s : steps) {
    // Only a DelDir with CheckIsEmpty present and not "true" deletes a tree; an absent one counts
    // as true.
    if (s.kind == &kDelDirKind && !IsTrue(s.expanded, kDelDirCheckIsEmpty.name, true)) {
      const std::string path = text(s.expanded, kDelDirSrc.name);
      const std::string where = Quoted(text(s.raw, kDelDirSrc.name));
      // A place SharedPlaceOf names is reported whatever the product owns in it.
      if (const SharedPlace* place = SharedPlaceOf(*t.script, ToWide(path))) {
        report(PositionOf(s.raw), true,
               StepText(s) + " with CheckIsEmpty false deletes " + where + ", " + FromWide(SharedPlaceText(*place)) +
                   ", whole: everything in it goes at the customer, other products' and the system's files too; "
                   "delete only the product's own folders");
      } else if (!installDir.empty() && Below(installDir, Comparable(path)) &&
                 !NamedAfterProduct(Comparable(path), t)) {
        report(PositionOf(s.raw), true,
               StepText(s) + " with CheckIsEmpty false deletes " + where +
                   " whole, a folder above the install folder: the vendor's other products in it are deleted with "
                   "it at the customer; delete $(InstallDir) whole and this folder with CheckIsEmpty=\"true\", which "
                   "keeps it while anything else is in it");
      }
    }
    // Only DelRegister steps deleting a key whole without IfEmpty go on.
    if (s.kind != &kDelRegisterKind || !text(s.expanded, kDelRegisterValueName.name).empty() ||
        IsTrue(s.expanded, kDelRegisterIfEmpty.name))
      continue;
    const std::string key = KeyName(text(s.expanded, kRegistryRoot.name), text(s.expanded, kRegistrySubKey.name));
    const std::string shown = text(s.raw, kRegistryRoot.name) + "\\" + text(s.raw, kRegistrySubKey.name);
    // One finding per step: a system key is not also tested as a vendor key.
    if (IsSystemKey(key)) {
      report(PositionOf(s.raw), true,
             StepText(s) + " deletes " + shown +
                 " whole, one of the system's own keys: Windows and other programs lose their settings at the "
                 "customer; delete only the product's own key or values");
      continue;
    }
    // Only keys directly below SOFTWARE, and not named after the product, are taken as a vendor's
    // key.
    if (DepthBelowSoftware(key) != 1 || NamedAfterProduct(key, t)) continue;
    const Made* below = nullptr;
    bool own = false;
    // own: the install writes into this key itself, so the product owns it; below: the first value
    // under it, named in the finding.
    for (const Made& m : made) {
      if (m.thing != Thing::kValue) continue;
      own = own || m.name == key;
      if (!below && Below(m.name, key)) below = &m;
    }
    // No finding when nothing is written below the key, or when the product writes into the key
    // itself.
    if (!below || own) continue;
    report(PositionOf(s.raw), true,
           StepText(s) + " deletes " + shown + " whole, the key above the key " + StepText(*below->step) + " at " +
               LineText(*below->step) +
               " writes into: a vendor's key, where its other products keep their settings, which they lose at the "
               "customer; delete the product's own key whole and this one with IfEmpty=\"true\"");
  }
}

// A step that runs, points at or imports a file of the product's folders
// that no step installs before it.
void NoteTargetsInstalledLater(const TargetScript& t, const std::vector<Step>& steps,
                               const std::vector<Removal>& removals, const std::string& installDir,
                               const Reporter& report) {
  auto text = [&t](XmlNode node, const char* name) { return Utf8(t, AttributeOf(node, name)); };
  struct Installed {
    std::string path;
    bool folder;
    const Step* step;
  };
  std::vector<Installed> installed;
  std::vector<std::string> folders;
  // The product's folders: the install folder, and the folder of each installed file or folder
  // copy that is not a shared place.
  if (!installDir.empty()) folders.push_back(installDir);
  for (const Step& s : steps) {
    if (!s.install || s.kind != &kFileKind) continue;
    const std::string dest = text(s.expanded, kFileDest.name);
    if (dest.empty()) continue;
    const UsedDest used = DestOfFileAction(text(s.expanded, kFileSrc.name), dest);
    const std::string target = Comparable(used.folderCopy ? used.target : dest);
    installed.push_back(Installed{target, used.folderCopy, &s});
    // A single file's folder is its path up to the last backslash.
    const std::string folder = used.folderCopy ? target : target.substr(0, target.find_last_of('\\'));
    if (!SharedPlaceOf(*t.script, ToWide(folder))) folders.push_back(folder);
  }
  for (const Step& s : steps) {
    const char* attribute = nullptr;
    const char* does = "";
    std::string consequence;
    // Only a kind whose failure stops the run, in a main list, stops it.
    const bool stops = s.kind->tolerance == Tolerance::kStopsRun && s.list->main;
    if (s.kind == &kStartProcessKind) {
      attribute = "Src";
      does = "runs";
      consequence = stops ? std::string("the step fails at the customer and the run stops") +
                                (s.install ? " (every fresh install ends with 1603)" : "")
                          : "the step fails at the customer";
    } else if (s.kind == &kCreateShortcutKind) {
      attribute = "Src";
      does = "points at";
      consequence = "the customer gets a dead shortcut";
    } else if (s.kind == &kSetAppTaskSchedulerKind && AttributeOf(s.expanded, "AppPath")) {
      attribute = "AppPath";
      does = "starts";
      consequence = "the task starts a program that is not there";
    } else if (s.kind == &kRunRegFileKind) {
      attribute = "Src";
      does = "imports";
      consequence = std::string("the import fails at the customer") + (stops ? " and the run stops" : "");
    } else {
      continue;
    }
    const std::string target = Comparable(text(s.expanded, attribute));
    // Targets outside the product's folders, such as system programs, are not checked.
    if (target.empty() ||
        std::none_of(folders.begin(), folders.end(), [&](const std::string& f) { return AtOrBelow(target, f); }))
      continue;
    // The earliest install step that covers the target, by order; only install File steps are in
    // installed.
    const Installed* first = nullptr;
    for (const Installed& i : installed) {
      // A folder copy covers anything at or below its target; a single file only its own path.
      if (!(i.folder ? AtOrBelow(target, i.path) : i.path == target)) continue;
      if (!first || i.step->order < first->step->order) first = &i;
    }
    const std::string what = StepText(s) + " " + does + " " + Quoted(text(s.raw, attribute)) + ", ";
    if (!first) {
      report(PositionOf(s.raw), false,
             what + "which no step installs: " + consequence + "; install it with a File step before this one");
      continue;
    }
    // Orders compare within a side: an install step before its installer is reported.
    if (s.install && first->step->order > s.order) {
      report(PositionOf(s.raw), false,
             what + "which " + StepText(*first->step) + " at " + LineText(*first->step) + " installs only later: " +
                 consequence + "; move this step after that one");
      continue;
    }
    // An install step with its file already installed needs nothing more; uninstall steps are
    // checked against earlier deletions.
    if (s.install) continue;
    for (const Removal& r : removals) {
      // Only uninstall steps that run before this one can have deleted its target.
      if (r.step->install || r.step->order >= s.order) continue;
      if (!((r.thing == Thing::kFile && r.name == target) || (r.thing == Thing::kFolder && AtOrBelow(target, r.name))))
        continue;
      report(PositionOf(s.raw), false,
             what + "which " + StepText(*r.step) + " at " + LineText(*r.step) + " has deleted before: " + consequence +
                 "; move this step before that one");
      // One finding per step: the first earlier deletion found.
      break;
    }
  }
}

// UnRegCert does not take out what RegCertFile put in.
void NoteCertificatesByKeyKind(const std::vector<Step>& steps, const std::vector<Made>& made, const Reporter& report) {
  // Every certificate the install imports from a file, but those with Keep="true", goes into one
  // list and one set of fixes.
  std::string files, fixes;
  for (const Made& m : made) {
    if (m.thing != Thing::kCertificate) continue;
    files += (files.empty() ? "" : ", ") + m.shown + " (" + LineText(*m.step) + ")";
    fixes += (fixes.empty() ? "" : " ") + m.fix;
  }
  // Without such certificates an UnRegCert step is not reported.
  if (files.empty()) return;
  for (const Step& s : steps) {
    if (s.install || s.kind != &kUnRegCertKind) continue;
    report(PositionOf(s.raw), false,
           StepText(s) + " takes out only certificates bound to a key of a cryptographic provider, and the ones " +
               kRegCertFileKind.name + " imports from a file have none: " + files +
               " stay trusted at the customer after uninstall; take them out by file with " + fixes);
  }
}

}  // namespace

// ---------------------------------------------------------------- the checks

void Checker::NoteMirrors(const TargetScript& t, const std::vector<XmlNode>& raw,
                          const std::vector<XmlNode>& expanded) {
  // The target now being checked decides which os64 steps count and whether Key64 applies.
  const bool os64 = targets_[static_cast<std::size_t>(target_)].os64;
  const std::vector<Step> steps = StepsOf(raw, expanded, os64);
  WideString installDirWide;
  t.script->GetString(kInstallDirFact, installDirWide);
  // The install folder in compared form; when it comes back empty, the checks that test
  // installDir.empty() leave the install folder out.
  const std::string installDir = Comparable(FromWide(installDirWide.View()));
  WideString srcRoot;
  t.script->GetString("srcroot", srcRoot);
  const std::string packageRoot = FromWide(srcRoot.View());
  const PackagedBytes packaged = [this, packageRoot](const std::string& path, std::string& bytes, std::string& file) {
    // The expanded path must start with the package root exactly, case included; any other path is
    // not a packaged file.
    if (path.compare(0, packageRoot.size(), packageRoot) != 0) return false;
    // The part below the root in compared form with forward slashes: "\Certs\Root.cer" gives
    // "/certs/root.cer", the key looked up in files_.
    std::string inside = Comparable(path.substr(packageRoot.size()));
    std::replace(inside.begin(), inside.end(), '\\', '/');
    const auto found = files_.find(inside);
    if (found == files_.end()) return false;
    // The product folder's own path of the file, used in messages and to read its bytes.
    file = found->second.first;
    return ReadBytes(product_ / std::filesystem::u8path(file), bytes);
  };
  // made and removals point into steps, which lives until the end of this method.
  const std::vector<Made> made = WhatTheInstallLeaves(t, steps, installDir, os64, packaged);
  const std::vector<Removal> removals = WhatStepsTakeOut(t, steps, os64);
  // The helper functions report through this, so they need no access to the Checker.
  const Reporter report = [this](XmlPosition where, bool error, const std::string& finding) {
    Report(where, error, finding);
  };
  // Each check reads the same made, removals and steps; none changes them, so their order only
  // sets the order of findings.
  NoteLeftBehind(made, removals, report);
  NoteSharedDeletions(t, steps, made, installDir, report);
  NoteTargetsInstalledLater(t, steps, removals, installDir, report);
  NoteCertificatesByKeyKind(steps, made, report);
}

void Checker::NoteFirefoxTools() {
  // The tool folder in the form folders_ holds: forward slashes, lower case, a trailing slash.
  std::string folder = kFirefoxToolFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const std::string lower = Lower(folder) + "/";
  // No tool folder in the package: the step does nothing, so nothing is reported.
  if (!folders_.count(lower)) return;
  const std::vector<std::string> missing = MissingFirefoxFiles(product_);
  // A package-wide warning with no script position, placed at the tool folder.
  if (!missing.empty())
    Report({}, false,
           "the Firefox step needs " + JoinedNames(missing) +
               " directly in this folder, which lacks " + (missing.size() > 1 ? "them" : "it") +
               ": the step fails at every install and uninstall, and "
               "Firefox at the customer does not trust the product's certificate (take the NSS tools and libraries "
               "of one NSS release for Windows, and wSpawn.exe from the Windows build)",
           folder);
  bool root = false;
  for (const auto& [name, file] : files_) {
    // Only files directly in the tool folder: a further slash after the prefix means a subfolder.
    if (name.compare(0, lower.size(), lower) != 0 || name.find('/', lower.size()) != std::string::npos) continue;
    std::string inPackage = file.first;
    std::replace(inPackage.begin(), inPackage.end(), '/', '\\');
    // The file's path at the target is tested with backslashes, as IsRootCertificatePath reads
    // Windows paths.
    root = root || IsRootCertificatePath(ToWide(kTargetWorkDir + inPackage));
  }
  if (!root)
    Report({}, false,
           "holds no root certificate for the Firefox step (a .cer file whose name holds \"root\"): an install adds "
           "nothing to Firefox",
           folder);
}
