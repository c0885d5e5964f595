/*
 * Parses a package block backward from its trailer into a flat list of files and empty folders,
 * and holds the name and path checks that packer.cpp also uses. ReadFileList checks the trailer,
 * reads the top-level list with ReadList, places its regions with CheckChildren and descends with
 * ReadDirectory, which repeats those steps inside each directory's region. Every step moves a
 * Cursor down toward its floor. Problems go through Fail, which stores the text and byte offset in
 * fault_ and returns false, so callers can return its result directly. Attach must supply the
 * bytes first; nothing here copies them.
 */
#include "package/package_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/codepage.h"
#include "package/name_case.h"

// A read position that only moves down: each field is taken just below pos, and Left is what
// remains above floor. Example: floor 100 and pos 130 leave 30 bytes, and reading a u32 moves pos
// to 126.
struct PackageReader::Cursor {
  std::uint64_t floor;  // first byte of the region being read
  std::uint64_t pos;    // everything before this is still unread
  std::uint64_t Left() const { return pos - floor; }
};

// What ReadList learns of one list, for CheckChildren: base is added to every entry offset, begin
// is where the entries start so children must end at or before it, and where holds each entry's
// lowest byte, used as the offset in faults.
struct PackageReader::ListHead {
  std::uint32_t base = 0;
  std::uint32_t count = 0;
  std::uint64_t begin = 0;          // first byte of the list's entries
  std::vector<std::uint64_t> where;  // where each entry is stored
};

namespace {
// Little-endian read of four bytes, the same on any host byte order and with no alignment needed.
std::uint32_t U32At(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Used both for entry names and for fault text, so it also runs on names holding a zero byte,
// which ReadList refuses right after.
WStr DecodeName(const std::string& raw) {
  WStr name;
  WideFromMultiByte(std::string_view(raw.c_str()), kCodePageAnsi, name);  // up to the first zero byte
  return name;
}

// Fault text is UTF-8, so a name from any ANSI code page prints whole.
std::string Quoted(WStrView name) { return "\"" + FromWide(name, kCodePageUtf8) + "\""; }

// Only a-z are folded, which is all the device names below need.
WChar AsciiUpper(WChar c) { return (c >= 'a' && c <= 'z') ? WChar(c - 'a' + 'A') : c; }

// Example: "com3 .txt" has stem "com3 ", trimmed and uppercased to "COM3", a device name; "COM0"
// and "COM10" are not, by the length and digit test below.
bool IsDeviceName(WStrView name) {
  // The part before the first full stop, without trailing blanks, decides.
  WStrView stem = name.substr(0, std::min(name.find(WChar('.')), name.size()));
  while (!stem.empty() && stem.back() == WChar(' ')) stem.remove_suffix(1);
  WStr upper;
  for (WChar c : stem) upper += AsciiUpper(c);
  // Compared against the uppercased stem, so letter case never hides a device name.
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kFixed) {
    if (upper == ToWide(device)) return true;
  }
  if (upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9') {
    const WStr prefix = upper.substr(0, 3);
    return prefix == ToWide("COM") || prefix == ToWide("LPT");
  }
  return false;
}
}  // namespace

// The first failing rule writes its reason into why, when why is non-null, and returns false.
bool IsSafePackageName(WStrView name, std::string* why) {
  auto refuse = [why](const char* text) {
    if (why) *why = text;
    return false;
  };
  if (name.empty()) return refuse("empty name");
  if (name == WS(".") || name == WS("..")) return refuse("name \".\" or \"..\"");
  // Runs after the "." and ".." test so those two get their own reason.
  if (FolderNameKey(name).empty()) return refuse("name of only full stops and blanks, which Windows drops");
  for (WChar c : name) {
    // A colon is refused as well, since Windows reads it as a drive or stream separator.
    if (c < 0x20 || c == 0x7F) return refuse("control character in name");
    if (c == '\\' || c == '/') return refuse("path separator in name");
    if (c == ':') return refuse("colon in name");
  }
  if (IsDeviceName(name)) return refuse("device name");
  return true;
}

// Takes paths in ReadFileList's form: one leading and one trailing backslash are dropped, and a
// doubled backslash leaves an empty component, which IsSafePackageName refuses. Example:
// "\dir\file.txt" gives "dir" and "file.txt", two components.
bool IsSafePackagePath(WStrView path, std::string* why) {
  WStrView rest = path;
  if (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  int components = 0;
  while (true) {
    const std::size_t end = std::min(rest.find(WChar('\\')), rest.size());
    if (!IsSafePackageName(rest.substr(0, end), why)) return false;
    // Counted after the name check, so the 66th component fails when kPackageMaxDepth is 64: that
    // allows 64 folders and a file below them.
    if (++components > kPackageMaxDepth + 1) {
      if (why) *why = "nested too deeply";
      return false;
    }
    if (end == rest.size()) return true;
    rest.remove_prefix(end + 1);
  }
}

// The same trailer test ReadFileList makes, without parsing anything else; a block under 25 bytes
// cannot hold the text and its length.
bool EndsWithPackageTrailer(const std::uint8_t* bytes, std::size_t size) {
  if (!bytes || size < kPackageTrailerLength + 4) return false;
  const std::uint8_t* tail = bytes + size - 4 - kPackageTrailerLength;
  return U32At(bytes + size - 4) == kPackageTrailerLength &&
         std::memcmp(tail, kPackageTrailer, kPackageTrailerLength) == 0;
}

// A null pointer or zero size keeps the earlier bytes rather than clearing them.
void PackageReader::Attach(const std::uint8_t* bytes, std::size_t size) {
  if (bytes && size) {
    bytes_ = bytes;
    size_ = size;
  }
}

// Replaces any earlier text.
bool PackageReader::Fail(std::initializer_list<std::string_view> what, std::uint64_t offset) {
  fault_.what.clear();
  for (std::string_view part : what) fault_.what += part;
  fault_.offset = offset;
  return false;
}

// The u32 length sits above the name bytes, so pos drops by 4, then by n. The length is checked
// against the limit and against the bytes above floor before pos moves, so pos never passes floor.
// Example: pos 500, floor 0, length 12 put the name at [484, 496) and leave pos at 484.
bool PackageReader::ReadString(Cursor& cursor, std::string& raw) {
  if (cursor.Left() < 4) return Fail({"truncated: no room for a name length"}, cursor.pos);
  cursor.pos -= 4;
  const std::uint32_t n = U32At(bytes_ + cursor.pos);
  if (n >= kPackageNameLimit || n > cursor.Left()) {
    return Fail({"name length ", std::to_string(n),
                 n >= kPackageNameLimit ? " is 260 or more" : " runs before the start of its region"},
                cursor.pos);
  }
  cursor.pos -= n;
  raw.assign(reinterpret_cast<const char*>(bytes_ + cursor.pos), n);
  return true;
}

// Reads count, then base, from the list's top, then count entries, so entry 0 is the highest one
// stored. An entry takes 4 + n + 9 bytes: with count 2 and two 5-byte names, the list takes 8 + 2
// × 18 = 44 bytes. A huge count cannot run past the region, because each entry uses at least 13
// bytes or fails.
bool PackageReader::ReadList(Cursor& cursor, ListHead& head, PackageEntryList& entries, WStrView folder) {
  entries.clear();
  if (cursor.Left() < 8) return Fail({"truncated: no room for a list's base and count"}, cursor.pos);
  cursor.pos -= 4;
  head.count = U32At(bytes_ + cursor.pos);
  cursor.pos -= 4;
  head.base = U32At(bytes_ + cursor.pos);
  std::vector<std::uint64_t> ends;  // where each entry's bytes end, for the message
  for (std::uint32_t i = 0; i < head.count; ++i) {
    std::string raw;
    // entryEnd - 4 is where this entry's name length lies, the offset faults about the entry point
    // at.
    const std::uint64_t entryEnd = cursor.pos;
    if (!ReadString(cursor, raw)) return false;
    // Checked on the raw bytes, since DecodeName stops at the first zero byte and would hide it.
    if (raw.find('\0') != std::string::npos) {
      return Fail({"entry ", Quoted(DecodeName(raw)), ": zero byte in name"}, entryEnd - 4);
    }
    // One type byte and two u32 fields lie below the name.
    if (cursor.Left() < 9) return Fail({"truncated: no room for an entry's offset, size and type"}, cursor.pos);
    PackageEntry entry;
    entry.type = bytes_[--cursor.pos];
    cursor.pos -= 4;
    entry.size = U32At(bytes_ + cursor.pos);
    cursor.pos -= 4;
    entry.offset = U32At(bytes_ + cursor.pos);
    entry.name = DecodeName(raw);
    std::string why;
    if (!IsSafePackageName(entry.name, &why)) {
      return Fail({"entry ", Quoted(entry.name), ": ", why}, entryEnd - 4);
    }
    entries.push_back(std::move(entry));
    head.where.push_back(cursor.pos);
    ends.push_back(entryEnd);
  }
  // Everything below here belongs to the children; CheckChildren requires their regions to end at
  // or before it.
  head.begin = cursor.pos;
  return CheckNamesDiffer(entries, ends, folder);
}

// Windows would make two names of one folder one file, while a reader
// elsewhere sees two: the engine would extract the second over the first.
// Names that differ only in letter case or final full stops and blanks are
// one name; the first entry whose name an earlier one already took is
// named, with that one. (Sorted keys rather than a map: the engine stays
// small.) And Windows may give a long name the short name another entry has
// (LONGFILENAME.txt and LONGFI~1.TXT, see ShortNameTwins). The fault points
// at the later of the two entries read.
bool PackageReader::CheckNamesDiffer(const PackageEntryList& entries, const std::vector<std::uint64_t>& ends,
                                     WStrView folder) {
  // After sorting by key and then index, equal keys sit together in index order, so keys[group] is
  // the earliest entry with that key.
  std::vector<std::pair<WStr, std::size_t>> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) keys.emplace_back(FolderNameKey(entries[i].name), i);
  std::sort(keys.begin(), keys.end());
  std::size_t first = 0, second = entries.size();
  // Keeps the collision whose later entry has the smallest index. Example: entries 0 "A.txt", 1
  // "b.txt", 2 "a.TXT", 3 "B.TXT" form the groups {0,2} and {1,3}; 2 < 3, so first is 0 and second
  // is 2.
  for (std::size_t k = 1, group = 0; k < keys.size(); ++k) {
    if (keys[k].first != keys[group].first) {
      group = k;
    } else if (keys[k].second < second) {
      first = keys[group].second;
      second = keys[k].second;
    }
  }
  const char* why = " are one name to Windows (letter case, final full stops or blanks)";
  // The short-name test runs only when no case collision was found, so a list gets one fault and
  // the case message comes first.
  if (second == entries.size()) {
    ShortNameTwins twins;
    for (const PackageEntry& entry : entries) twins.Add(entry.name);
    if (!twins.Found()) return true;
    first = twins.ShortName();
    second = twins.LongName();
    why = ": the first may be the short name Windows gives the second, which would make them one file";
  }
  // ends grows in reading order, so the larger index is the entry read later, stored lower.
  return Fail({"entries ", Quoted(entries[first].name), " and ", Quoted(entries[second].name), " of ",
               folder.empty() ? "the package's top folder" : "folder " + Quoted(folder), why},
              ends[std::max(first, second)] - 4);
}

// Makes the children's offsets absolute and checks that each region lies in
// the parent's area before its list, and that the regions of one list (of
// files and directories alike) do not overlap, which would let a small
// package describe a huge tree. An empty file holds no bytes and overlaps
// nothing.
bool PackageReader::CheckChildren(PackageEntryList& entries, const ListHead& head, std::uint64_t areaBegin,
                                  bool topLevel) {
  struct Region {
    std::uint64_t begin, end, where;
    bool directory;
    bool operator<(const Region& o) const { return begin < o.begin; }
  };
  std::vector<Region> regions;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PackageEntry& entry = entries[i];
    // The sum is made in 64 bits so a base near 4 GiB cannot wrap. Example: base 1000, offset 24
    // and size 50 give [1024, 1074), which must lie within [areaBegin, head.begin).
    const std::uint64_t begin = std::uint64_t(entry.offset) + head.base;
    const std::uint64_t end = begin + entry.size;
    // begin must fit the 32-bit field it is written back into, and an end above head.begin would
    // reach into the list itself.
    if (begin > 0xFFFFFFFFu || begin < areaBegin || end > head.begin) {
      return Fail({"region of entry ", Quoted(entry.name), " (offset ", std::to_string(begin), ", size ",
                   std::to_string(entry.size), ") leaves its parent's region [", std::to_string(areaBegin), ", ",
                   std::to_string(head.begin), ")"},
                  head.where[i]);
    }
    // Stored absolute so ReadDirectory can build its cursor from it directly.
    entry.offset = static_cast<std::uint32_t>(begin);
    // At top level only the exact directory byte counts, while below it IsDirectory tests the high
    // bit; here the flag only picks the wording of an overlap fault.
    const bool directory = topLevel ? entry.type == kPackageTypeDirectory : entry.IsDirectory();
    // Empty regions are left out, so any number of empty files may share one offset.
    if (begin != end) regions.push_back({begin, end, head.where[i], directory});
  }
  // Every kept region has a positive size, so if no region starts before its sorted neighbour
  // ends, none overlap at all.
  std::sort(regions.begin(), regions.end());
  for (std::size_t i = 1; i < regions.size(); ++i) {
    if (regions[i].begin < regions[i - 1].end) {
      // The message says directories only when both regions are directories.
      const bool files = !regions[i].directory || !regions[i - 1].directory;
      return Fail({files ? "file regions overlap" : "directory regions overlap"}, regions[i].where);
    }
  }
  return true;
}

// Resets the fault, then reads from the very end, with floor 0 and pos size_ covering the whole
// block. The trailer length is tested as a raw u32 first, so a file that is no package gets a
// plain message before ReadString would take that number as a name length. Any failure inside a
// directory empties out, so a caller never sees a partial list.
bool PackageReader::ReadFileList(PackageEntryList& out) {
  fault_ = PackageFault();
  out.clear();
  if (!bytes_) return Fail({"no package bytes"}, 0);
  Cursor cursor{0, size_};
  if (size_ < 4) return Fail({"truncated: ", std::to_string(size_), " bytes, not a package"}, 0);
  if (const std::uint32_t n = U32At(bytes_ + size_ - 4); n != kPackageTrailerLength) {
    return Fail({"not a package or cut short: the last four bytes hold ", std::to_string(n),
                 ", not the trailer length 21"},
                size_ - 4);
  }
  std::string trailer;
  // The 21 trailer bytes are read as a name, which moves the cursor past them to the top-level
  // list.
  if (!ReadString(cursor, trailer)) return false;
  if (trailer.size() != kPackageTrailerLength || std::memcmp(trailer.data(), kPackageTrailer, kPackageTrailerLength) != 0) {
    return Fail({"not a package: the trailer \"This is a file list .\" is missing"}, cursor.pos);
  }
  ListHead head;
  PackageEntryList top;
  if (!ReadList(cursor, head, top, WStrView())) return false;
  // areaBegin 0: top-level regions may start at the first byte.
  if (!CheckChildren(top, head, 0, true)) return false;
  for (PackageEntry& entry : top) {
    if (entry.type == kPackageTypeDirectory) {
      // With the parent path "\", ReadDirectory adds no second backslash, since it adds one only
      // when one is missing.
      if (!ReadDirectory(entry, WS("\\"), 1, out)) {
        out.clear();
        return false;
      }
    } else {
      entry.path = entry.name;
      out.push_back(std::move(entry));
    }
  }
  return true;
}

// Reads a directory's list from the top of its own region, [offset, offset + size), with the
// region's first byte as floor. A directory without children is emitted itself, its path ending in
// a backslash; otherwise only its descendants are. Example: top-level "A" holding "b.txt" gives
// the path "\A" and the entry "\A\b.txt".
bool PackageReader::ReadDirectory(const PackageEntry& entry, const WStr& parentPath, int depth, PackageEntryList& out) {
  if (depth > kPackageMaxDepth) {
    return Fail({"directories nested deeper than ", std::to_string(kPackageMaxDepth), " levels"}, entry.offset);
  }
  WStr path = parentPath;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += entry.name;
  Cursor cursor{entry.offset, std::uint64_t(entry.offset) + entry.size};
  ListHead head;
  PackageEntryList children;
  if (!ReadList(cursor, head, children, path)) return false;
  // Returns before CheckChildren, which would have nothing to check.
  if (children.empty()) {
    PackageEntry self = entry;
    self.path = path + WS("\\");
    out.push_back(std::move(self));
    return true;
  }
  if (!CheckChildren(children, head, entry.offset, false)) return false;
  for (PackageEntry& child : children) {
    if (child.IsDirectory()) {
      if (!ReadDirectory(child, path, depth + 1, out)) return false;
    } else {
      child.path = path + WS("\\") + child.name;
      out.push_back(std::move(child));
    }
  }
  return true;
}

// Both sides are compared through UpperCaseName, each entry searched linearly among the wanted
// paths. A null first or rest drops those entries. Wanted paths must be in ReadFileList's form,
// with a leading backslash for anything below a top-level folder.
void SplitPackageEntries(const PackageEntryList& list, const std::vector<WStr>& firstPaths, PackageEntryList* first,
                         PackageEntryList* rest) {
  std::vector<WStr> wanted;
  wanted.reserve(firstPaths.size());
  for (const WStr& path : firstPaths) wanted.push_back(UpperCaseName(path));
  for (const PackageEntry& entry : list) {
    const bool early = std::find(wanted.begin(), wanted.end(), UpperCaseName(entry.path)) != wanted.end();
    PackageEntryList* into = early ? first : rest;
    if (into) into->push_back(entry);
  }
}
