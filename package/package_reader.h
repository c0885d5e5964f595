// The package: the directory tree the engine carries as resource type 256,
// identifier 170. It is a flat byte block read backward from its trailer:
//
//   root region | top-level list | "This is a file list ." | u32 21
//
// A list is `count` entries followed by u32 base and u32 count; entry 0 is
// the one stored last. An entry is u32 offset (relative to the list's base),
// u32 size, u8 type (0x80 directory, 0x00 file), the name in the system ANSI
// code page (no terminator) and u32 name length (< 260). A directory's
// region holds its children's regions followed by its own list, which ends
// exactly at offset + size; the list's base is the region's first byte.
//
// The reader is strict about what it accepts, because the bytes come from a
// program file users download: every region must lie inside its parent's
// region (before the parent's list), sibling regions (files and directories)
// must not overlap, names must be plain single components without a zero
// byte, no two names of one list may be one name to Windows (FolderNameKey),
// no name of a list may be the short name Windows gives another of it
// (ShortNameTwins) and nesting is limited to kPackageMaxDepth directory
// levels. Anything else is a malformed package.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"

constexpr std::uint32_t kPackageResourceType = 256;
constexpr std::uint32_t kPackageResourceId = 170;
constexpr char kPackageTrailer[] = "This is a file list .";
constexpr std::uint32_t kPackageTrailerLength = 21;
constexpr std::uint8_t kPackageTypeDirectory = 0x80;
constexpr std::uint8_t kPackageTypeFile = 0x00;
// A stored name must be shorter than this many bytes.
constexpr std::uint32_t kPackageNameLimit = 260;
// Directory levels below the package root a package may have.
constexpr int kPackageMaxDepth = 64;

struct PackageEntry {
  PackageEntry() = default;
  PackageEntry(const PackageEntry&) = default;
  PackageEntry(PackageEntry&&) = default;
  PackageEntry& operator=(const PackageEntry&) = default;
  PackageEntry& operator=(PackageEntry&&) = default;
  virtual ~PackageEntry() = default;

  WStr name;                          // decoded from the ANSI code page
  WStr path;                          // below the package root, see ReadFileList
  std::uint32_t size = 0xFFFFFFFF;
  std::uint32_t offset = 0xFFFFFFFF;  // absolute once read
  std::uint8_t type = 0;

  bool IsDirectory() const { return (type & kPackageTypeDirectory) != 0; }
};

using PackageEntryList = std::vector<PackageEntry>;

// Where to cut `list` into `runs` runs of consecutive entries that cost
// about the same to extract: the answer holds runs + 1 indices (no runs is
// one run), from 0 to list.size(), each run from one to the next (a run may
// be empty). An entry costs its bytes plus kPackageEntryCost: under Wine,
// making a file or a folder costs about as much as writing a few hundred KiB.
constexpr std::uint64_t kPackageEntryCost = 256 * 1024;
std::vector<std::size_t> PackageEntryRuns(const PackageEntryList& list, std::size_t runs);

// Why the latest operation failed, and where in the package (byte offset).
struct PackageFault {
  std::string what;
  std::uint64_t offset = 0;
  bool stopped = false;  // the extraction was asked to stop, nothing failed
};

class PackageOutput;

class PackageReader {
 public:
  PackageReader() = default;
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;
  virtual ~PackageReader() = default;

  // Remembers the bytes (not owned) when both arguments are non-zero.
  void Attach(const std::uint8_t* bytes, std::size_t size);

  // Lists the files and empty directories, depth first, each level in
  // reading order. A top-level file's path is its bare name; every other
  // path starts with a backslash, and an empty directory's ends with one.
  bool ReadFileList(PackageEntryList& out);

  // Makes every entry below `targetDir` (which ends with a separator): the
  // target path is targetDir followed directly by the entry's path. Files
  // already written stay when a later entry fails. When `stop` becomes true
  // the extraction ends before its next entry and fails (fault: stopped).
  bool ExtractAll(const PackageEntryList& list, WStrView targetDir, const std::atomic<bool>* stop = nullptr);
  // The same for the entries [first, last) of a list; several readers may
  // extract runs of one list at once (PackageEntryRuns): a folder two
  // runs need is made by whichever comes first.
  bool ExtractRange(const PackageEntry* first, const PackageEntry* last, WStrView targetDir,
                    const std::atomic<bool>* stop = nullptr);

  const PackageFault& LastFault() const { return fault_; }
  const std::uint8_t* Bytes() const { return bytes_; }
  std::size_t Size() const { return size_; }

 private:
  struct Cursor;
  struct ListHead;
  // Records the fault: its text is the parts one after another (one call
  // rather than a chain of concatenations at every fault keeps the engine
  // small).
  bool Fail(std::initializer_list<std::string_view> what, std::uint64_t offset);
  bool ReadString(Cursor& cursor, std::string& raw);
  bool CheckNamesDiffer(const PackageEntryList& entries, const std::vector<std::uint64_t>& ends, WStrView folder);
  // `folder`: the list's path as ReadFileList gives paths, empty for the
  // top-level list.
  bool ReadList(Cursor& cursor, ListHead& head, PackageEntryList& entries, WStrView folder);
  bool CheckChildren(PackageEntryList& entries, const ListHead& head, std::uint64_t areaBegin, bool topLevel);
  bool ReadDirectory(const PackageEntry& entry, const WStr& parentPath, int depth, PackageEntryList& out);
  bool WriteFile(const PackageEntry& entry, const WStr& target, PackageOutput& output);

  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  PackageFault fault_;
};

// Whether `name` may be one component of an entry path: not empty, not "."
// or "..", not only full stops and blanks, no control character, no '\\' or
// '/', no ':' and no device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// or without extension). On failure `why` says what is wrong.
bool IsSafePackageName(WStrView name, std::string* why);

// Whether an entry path stays below the target folder: components split at
// backslashes, each one IsSafePackageName, at most kPackageMaxDepth + 1.
bool IsSafePackagePath(WStrView path, std::string* why);

// Splits `list` into the entries whose paths are among `firstPaths`
// (compared as Windows compares file names, without letter case) and the
// rest, each in the list's order: what the program reads at once is
// extracted before everything else.
void SplitPackageEntries(const PackageEntryList& list, const std::vector<WStr>& firstPaths, PackageEntryList* first,
                         PackageEntryList* rest);

// Whether `bytes` end with the trailer of a package: the text "This is a
// file list ." and its length 21.
bool EndsWithPackageTrailer(const std::uint8_t* bytes, std::size_t size);
