/*
 * Builds a package from a product folder in two stages: ScanProductFolder walks the folder into a
 * PackNode tree, checking names and links as the reader would and totalling the size, and
 * WritePackageTree streams that tree through a CountingSink into a PackageSink in the reader's
 * backward layout. WriteInstaller writes the tree twice into an engine image, first only to digest
 * it for a checksum resource, then into the package resource, and compares the two digests. Each
 * stage stops at its first problem with one error text.
 */
#include "package/packer.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include "base/codepage.h"
#include "package/final_path.h"
#include "package/name_case.h"
#include "package/package_checksum.h"
#include "package/package_reader.h"

namespace fs = std::filesystem;

namespace {
// The largest value a u32 offset or size field holds; the whole package must stay within it.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;

// Wraps the PackageSink with the running byte count that becomes every region's offset. Only the
// first error text is kept, so the cause recorded before callers unwind is what the user sees.
class CountingSink {
 public:
  CountingSink(PackageSink& sink, std::string* error) : sink_(sink), error_(error) {}
  bool Bytes(const std::uint8_t* bytes, std::size_t size) {
    if (offset_ + size > kMaxOffset) return Fail("the package would reach 4 GiB, beyond 32-bit offsets");
    // A zero-size write skips the sink but still passes the limit check.
    if (size && !sink_.Write(bytes, size)) return Fail("cannot write the package");
    offset_ += size;
    return true;
  }
  // Little-endian, as U32At in the reader expects; only the low 32 bits are written.
  bool U32(std::uint64_t value) {
    const std::uint8_t b[4] = {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16),
                               std::uint8_t(value >> 24)};
    return Bytes(b, 4);
  }
  bool Fail(const std::string& text) {
    if (error_ && error_->empty()) *error_ = text;
    return false;
  }
  std::uint64_t Offset() const { return offset_; }
  // A reusable read buffer of at least `size` bytes, never zero-filled.
  char* Chunk(std::size_t size) {
    // Only grows, so one buffer serves every file of a tree, holding whatever the last file left
    // in it.
    if (size > chunkSize_) {
      chunk_.reset(new char[size]);
      chunkSize_ = size;
    }
    return chunk_.get();
  }

 private:
  PackageSink& sink_;
  std::string* error_;
  std::uint64_t offset_ = 0;
  std::unique_ptr<char[]> chunk_;
  std::size_t chunkSize_ = 0;
};

// A node with an empty source carries its bytes in contents; otherwise its file is read in 1 MiB
// pieces. Exactly node.size bytes, the size found when scanning, are copied: a file that shrank
// fails, and bytes added since are not read, so the sizes RegionSize predicted stay true.
bool WriteFileBytes(const PackNode& node, CountingSink& out) {
  if (node.source.empty()) return out.Bytes(node.contents.data(), node.contents.size());
  std::ifstream in(node.source, std::ios::binary);
  if (!in) return out.Fail(node.source.u8string() + ": cannot open");
  constexpr std::uint64_t kChunk = 1 << 20;
  // Files under 1 MiB get a buffer only as large as they are.
  char* chunk = out.Chunk(static_cast<std::size_t>(std::min(node.size, kChunk)));
  std::uint64_t left = node.size;
  while (left) {
    const std::size_t want = static_cast<std::size_t>(std::min(left, kChunk));
    in.read(chunk, static_cast<std::streamsize>(want));
    if (static_cast<std::size_t>(in.gcount()) != want) return out.Fail(node.source.u8string() + ": shorter than when it was listed");
    if (!out.Bytes(reinterpret_cast<const std::uint8_t*>(chunk), want)) return false;
    left -= want;
  }
  return true;
}

// Writes the children's regions, then their list (entry 0 stored last).
bool WriteRegion(const std::vector<PackNode>& children, std::uint64_t base, CountingSink& out) {
  // Offsets are stored relative to base, the first byte of this region; the reader adds the list's
  // base back.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;  // offset relative to base, size
  for (const PackNode& child : children) {
    const std::uint64_t begin = out.Offset();
    if (child.directory) {
      // A directory's region starts at the current offset, which becomes its own base.
      if (!WriteRegion(child.children, begin, out)) return false;
    } else if (!WriteFileBytes(child, out)) {
      return false;
    }
    regions.emplace_back(begin - base, out.Offset() - begin);
  }
  // Written from the last child to the first, so entry 0 ends up highest, right below base and
  // count, where the reader meets it first; each entry's fields go in the reverse of the reader's
  // order.
  for (std::size_t i = children.size(); i-- > 0;) {
    const PackNode& child = children[i];
    // A storedType of zero or more is written as it stands in place of the type the node's kind
    // gives.
    const std::uint8_t type = child.storedType >= 0 ? std::uint8_t(child.storedType)
                                                    : (child.directory ? kPackageTypeDirectory : kPackageTypeFile);
    if (!out.U32(regions[i].first) || !out.U32(regions[i].second) || !out.Bytes(&type, 1) ||
        !out.Bytes(reinterpret_cast<const std::uint8_t*>(child.name.data()), child.name.size()) ||
        !out.U32(child.name.size())) {
      return false;
    }
  }
  // base and count close the region, so the list ends exactly at the region's end, as
  // ReadDirectory expects.
  return out.U32(base) && out.U32(children.size());
}

// The bytes WriteRegion writes for these children.
std::uint64_t RegionSize(const std::vector<PackNode>& children) {
  // Example: a top-level folder "d" holding a 3-byte "a.txt" gives 8 + 13 + 1 + (8 + 13 + 5 + 3) =
  // 51 bytes.
  constexpr std::uint64_t kListHead = 8, kEntryFixed = 13;  // base and count; offset, size, type, name length
  std::uint64_t size = kListHead;
  for (const PackNode& node : children) {
    size += kEntryFixed + node.name.size();
    if (node.directory) {
      size += RegionSize(node.children);
    } else {
      size += node.source.empty() ? node.contents.size() : node.size;
    }
  }
  return size;
}

std::string Show(const fs::path& path) { return path.u8string(); }

// Copies the UTF-16 code units unchanged into a WStr.
WStr WideName(const fs::path& name) {
  const std::u16string text = name.u16string();
  return WStr(text.begin(), text.end());
}

// Whether `path` is `root` or lies below it; both are final paths
// (FinalPath), so their text compares.
bool IsWithin(const fs::path& path, const fs::path& root) {
  const fs::path::string_type& text = path.native();
  fs::path::string_type prefix = root.native();
  const auto separator = [](fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; };
  while (!prefix.empty() && separator(prefix.back())) prefix.pop_back();
  return text.compare(0, prefix.size(), prefix) == 0 &&
         (text.size() == prefix.size() || separator(text[prefix.size()]));
}

// Shared by the recursive walk: options, the report it fills, the product folder's final path for
// the link test, and total, the running package size checked against the 32-bit limit after each
// item.
struct Scanner {
  const PackOptions& options;
  PackReport& report;
  fs::path root = {};  // the product folder's final path
  std::uint64_t total = 0;

  // Overwrites report.error and returns false, so callers just return its value.
  bool Refuse(const fs::path& path, const std::string& why) {
    report.error = Show(path) + ": " + why;
    return false;
  }

  // On success stored holds the name as the package keeps it; on failure the reason goes to
  // report.error after the item's path.
  bool CheckName(const fs::path& path, const WStr& wide, bool directory, std::string& stored) {
    std::string why;
    return EncodePackName(wide, directory, options.codePage, stored, why) || Refuse(path, why);
  }

  // The reader refuses a folder where one name may be the short name
  // Windows gives another (see ShortNameTwins): the engine would write one
  // file over the other.
  bool CheckNoShortNameTwins(const std::vector<std::pair<WStr, fs::path>>& named) {
    ShortNameTwins twins;
    for (const auto& name : named) twins.Add(name.first);
    if (!twins.Found()) return true;
    // Names the item that may be the short name, and the file name of the one it would be taken
    // for.
    return Refuse(named[twins.ShortName()].second,
                  "may be the short name Windows gives \"" + Show(named[twins.LongName()].second.filename()) +
                      "\" in the same folder, which would make them one file there; rename one of them");
  }

  // A link may lead anywhere the packing user can read, and what it leads
  // to would ship in an installer that is handed out: a key or a password
  // file of the packing machine, by a link someone put in a product folder
  // from a repository or an archive. Every item's final path must lie in
  // the product folder's, so the first item whose path leaves it, its
  // parent folder being inside, is the link itself. Links that stay inside
  // are followed.
  bool CheckStaysInside(const fs::path& item) {
    fs::path final;
    std::string why;
    // FinalPath follows links, so an item that is itself a link is judged by where it leads.
    if (!FinalPath(item, final, why)) return Refuse(item, "cannot read: " + why);
    if (IsWithin(final, root)) return true;
    return Refuse(item, "a link that leads out of the product folder, to " + Show(final) +
                            "; the packer takes nothing from beyond the product folder");
  }

  // Items are sorted by their UTF-16 names so the package order does not follow the listing order;
  // the folder is checked for short-name twins first, then each item for links, kind, encoding and
  // case collisions. total adds each entry's 13 fixed bytes and stored name, each file's bytes and
  // 8 for each subfolder's list head, the same sum RegionSize makes, less the top list's 8 bytes.
  bool Folder(const fs::path& dir, const WStr& entryPath, int depth, std::vector<PackNode>& out) {
    if (depth > kPackageMaxDepth + 1) {  // the product folder itself is level 1
      return Refuse(dir, "folders nested deeper than " + std::to_string(kPackageMaxDepth) + " levels");
    }
    std::error_code ec;
    std::vector<fs::path> items;
    // The error-code overloads end the loop at the first listing error instead of throwing.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) items.push_back(it->path());
    if (ec) return Refuse(dir, "cannot list the folder: " + ec.message());
    std::vector<std::pair<WStr, fs::path>> named;
    for (const fs::path& item : items) named.emplace_back(WideName(item.filename()), item);
    std::sort(named.begin(), named.end());
    if (!CheckNoShortNameTwins(named)) return false;
    std::set<WStr> folded;  // the names as Windows compares them
    for (auto& [wide, item] : named) {
      PackNode node;
      // Runs before fs::status, which follows links, so nothing outside the folder is examined.
      if (!CheckStaysInside(item)) return false;
      const fs::file_status status = fs::status(item, ec);
      if (ec) return Refuse(item, "cannot read: " + ec.message());
      if (fs::is_directory(status)) {
        node.directory = true;
      } else if (!fs::is_regular_file(status)) {
        return Refuse(item, "neither a file nor a folder");
      }
      // Runs after the kind is known, because EncodePackName demands a full stop only in file
      // names.
      if (!CheckName(item, wide, node.directory, node.name)) return false;
      // A failed insert means an earlier item in sorted order has the same key, the collision the
      // reader's CheckNamesDiffer would refuse.
      if (!folded.insert(FolderNameKey(wide)).second) {
        return Refuse(item, "another name in this folder differs only in letter case; Windows would merge them");
      }
      // The entry path in ReadFileList's form, passed down to build the paths of deeper levels and
      // to warn about long ones.
      const WStr path = entryPath + WS("\\") + wide;
      if (path.size() > kPackWarnPathLength) {
        report.warnings.push_back(Show(item) + ": entry path of " + std::to_string(path.size()) +
                                  " characters risks the 260-character limit below the engine's work folder");
      }
      if (node.directory) {
        ++report.directories;
        if (!Folder(item, path, depth + 1, node.children)) return false;
        // The subfolder's list head; its entries were counted by the recursive call.
        total += 8;
      } else {
        node.source = item;
        node.size = fs::file_size(item, ec);
        if (ec) return Refuse(item, "cannot read the size: " + ec.message());
        // One file's size must fit its own u32 size field.
        if (node.size > kMaxOffset) return Refuse(item, "larger than 4 GiB");
        ++report.files;
        report.bytes += node.size;
        total += node.size;
      }
      total += 13 + node.name.size();
      // Checked after every item, so a tree that outgrows the limit stops the walk at once rather
      // than when writing.
      if (total > kMaxOffset) return Refuse(item, "the package would reach 4 GiB, beyond 32-bit offsets");
      out.push_back(std::move(node));
    }
    return true;
  }
};
}  // namespace

// Applies the reader's rules and then what extraction on Windows needs: no reserved character, no
// final full stop or blank, a lossless round trip through the code page, fewer than 260 stored
// bytes, no backslash byte and, for files, a full stop. The round trip catches characters the code
// page would replace. The backslash test runs on the encoded bytes, since in some double-byte code
// pages a trail byte equals a backslash.
bool EncodePackName(WStrView wide, bool directory, std::uint32_t codePage, std::string& stored, std::string& why) {
  const std::string page = std::to_string(codePage);
  // Each refusal sets why and yields false through the comma operator.
  if (!IsSafePackageName(wide, &why)) return (why = "the engine refuses this name (" + why + ")", false);
  for (WChar c : wide) {
    if (c == '<' || c == '>' || c == '"' || c == '|' || c == '?' || c == '*') {
      return (why = "the name holds a character Windows file names cannot have", false);
    }
  }
  // The name check above has proved wide non-empty, so back() is valid.
  if (wide.back() == '.' || wide.back() == ' ') return (why = "Windows drops a final full stop or blank from names", false);
  if (!MultiByteFromWide(wide, codePage, stored) || ToWide(stored, codePage) != wide) {
    return (why = "the name cannot be written in code page " + page, false);
  }
  if (stored.size() >= kPackageNameLimit) {
    return (why = "the name takes " + std::to_string(stored.size()) + " bytes in code page " + page +
                  "; the limit is 259",
            false);
  }
  if (stored.find('\\') != std::string::npos) {
    return (why = "the name's bytes in code page " + page + " hold a backslash", false);
  }
  if (!directory && wide.find('.') == WStr::npos) {
    return (why = "a file name needs a full stop (an extension): the engine extracts paths without one as folders",
            false);
  }
  return true;
}

// The top-level region starts at offset 0 with base 0, followed by the trailer text and its
// length, the layout ReadFileList checks from the end.
bool WritePackageTree(const std::vector<PackNode>& top, PackageSink& sink, std::string* error) {
  CountingSink out(sink, error);
  return WriteRegion(top, 0, out) &&
         out.Bytes(reinterpret_cast<const std::uint8_t*>(kPackageTrailer), kPackageTrailerLength) &&
         out.U32(kPackageTrailerLength);
}

// The byte count WritePackageTree will produce, known before anything is written.
std::uint64_t PackageSize(const std::vector<PackNode>& top) {
  return RegionSize(top) + kPackageTrailerLength + 4;
}

bool WriteInstaller(const std::vector<PackNode>& top, const std::vector<std::uint8_t>& engine, ImageOutput& out,
                    EmbedReport& report, std::string& error) {
  // The package passes twice: once for its checksum, which goes in first,
  // then into its place, checked again on the way so that a file changed in
  // between cannot leave an installer whose checksum calls it damaged.
  class Digesting : public PackageSink {
   public:
    // Digests everything written and forwards it when given an output; given null it only digests.
    explicit Digesting(ImageOutput* out) : out_(out) {}
    bool Write(const std::uint8_t* bytes, std::size_t size) override {
      digester_.Add(bytes, size);
      return !out_ || out_->Write(bytes, size);
    }
    std::uint64_t digest() const { return digester_.digest(); }

   private:
    ImageOutput* out_;
    PackageDigester digester_;
  };
  const std::uint64_t size = PackageSize(top);
  error.clear();
  // Refused before any writing, since the checksum records the size in 32 bits.
  if (size > 0xFFFFFFFFu) return (error = "the package would have more than 4 GB", false);
  Digesting first(nullptr);
  if (!WritePackageTree(top, first, &error)) return false;
  const PackageChecksumBytes checksum = EncodePackageChecksum(static_cast<std::uint32_t>(size), first.digest());
  std::vector<std::uint8_t> withChecksum;
  EmbedReport checksumReport;
  // The checksum goes into a copy of the engine first, and the package is then embedded into that
  // copy.
  if (!EmbedResource(engine, kPackageResourceType, kPackageChecksumId, checksum.data(), checksum.size(), withChecksum,
                     checksumReport, error)) {
    return false;
  }
  std::uint64_t digest = 0;
  // The writer handed to EmbedResource along with the size; it digests the bytes again as they go
  // in.
  const ResourceWriter writePackage = [&top, &error, &digest](ImageOutput& to) {
    Digesting sink(&to);
    if (!WritePackageTree(top, sink, &error)) return false;
    digest = sink.digest();
    return true;
  };
  if (!EmbedResource(withChecksum, kPackageResourceType, kPackageResourceId, size, writePackage, out, report, error)) {
    return false;
  }
  // Either embedding may remove a signature; the report says so if either did.
  report.signatureRemoved = report.signatureRemoved || checksumReport.signatureRemoved;
  // The second digest exists only once the writer has run; a mismatch means the embedded checksum
  // does not describe the embedded bytes.
  if (digest != first.digest()) return (error = "a file of the product changed while it was packed", false);
  return true;
}

// Checks that the code page works, that the folder exists and that the script is present before
// walking; the root's final path is fixed first so every item's link test compares against it.
bool ScanProductFolder(const fs::path& productDir, const PackOptions& options, std::vector<PackNode>& top,
                       PackReport& report) {
  top.clear();
  Scanner scanner{options, report};
  std::string probe;
  // Encoding one plain letter is the test of whether the code page is available here.
  if (!MultiByteFromWide(WS("a"), options.codePage, probe)) {
    report.error = "code page " + std::to_string(options.codePage) + " is not available";
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(productDir, ec)) return scanner.Refuse(productDir, "not a folder");
  std::string why;
  if (!FinalPath(productDir, scanner.root, why)) return scanner.Refuse(productDir, "cannot read: " + why);
  const fs::path script = productDir / "PackageFiles" / "SetupScript.xml";
  if (!fs::is_regular_file(script, ec)) {
    return scanner.Refuse(script, "missing; every package needs its script PackageFiles\\SetupScript.xml");
  }
  // Level 1 with an empty entry path: the product folder itself is the package root.
  return scanner.Folder(productDir, WStr(), 1, top);
}

// Scans, then writes straight into the sink with no checksum pass; a refusal while scanning writes
// nothing.
bool PackProductFolder(const fs::path& productDir, const PackOptions& options, PackageSink& sink, PackReport& report) {
  std::vector<PackNode> top;
  if (!ScanProductFolder(productDir, options, top, report)) return false;
  return WritePackageTree(top, sink, &report.error);
}
