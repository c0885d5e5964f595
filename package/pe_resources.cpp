#include "package/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Where the header fields used here lie, counted from the start of their
// header.
namespace dos {
constexpr std::size_t kNewHeaderOffset = 0x3C;  // the "PE\0\0" signature's file offset
constexpr std::size_t kSize = 0x40;
}  // namespace dos
namespace coff {  // follows the 4-byte signature
constexpr std::size_t kNumberOfSections = 2;
constexpr std::size_t kPointerToSymbolTable = 8;
constexpr std::size_t kSizeOfOptionalHeader = 16;
constexpr std::size_t kSize = 20;
}  // namespace coff
namespace optional {
constexpr std::size_t kMagic = 0;
constexpr std::size_t kSizeOfInitializedData = 8;
constexpr std::size_t kSectionAlignment = 32;
constexpr std::size_t kFileAlignment = 36;
constexpr std::size_t kSizeOfImage = 56;
constexpr std::size_t kSizeOfHeaders = 60;
constexpr std::size_t kCheckSum = 64;
constexpr std::size_t kNumberOfRvaAndSizesPe32 = 92;  // the data directories follow it
constexpr std::size_t kNumberOfRvaAndSizesPe32Plus = 108;
constexpr std::uint32_t kMagicPe32 = 0x10B;
constexpr std::uint32_t kMagicPe32Plus = 0x20B;
}  // namespace optional
namespace datadir {  // one data directory: address and size
constexpr std::uint32_t kResource = 2;
constexpr std::uint32_t kSecurity = 4;  // the certificate table; a file offset, not an address
constexpr std::size_t kAddress = 0;
constexpr std::size_t kSizeField = 4;
constexpr std::size_t kSize = 8;
}  // namespace datadir
namespace section {
constexpr std::size_t kName = 0;
constexpr std::size_t kVirtualSize = 8;
constexpr std::size_t kVirtualAddress = 12;
constexpr std::size_t kSizeOfRawData = 16;
constexpr std::size_t kPointerToRawData = 20;
constexpr std::size_t kCharacteristics = 36;
constexpr std::size_t kSize = 40;
constexpr std::uint32_t kInitializedReadableData = 0x40000040;
}  // namespace section
namespace resdir {  // a resource directory: a header, then its entries
constexpr std::size_t kNamedEntries = 12;
constexpr std::size_t kIdEntries = 14;
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kEntrySize = 8;  // name or identifier, then the target
constexpr std::uint32_t kHigh = 0x80000000u;  // a named entry; a target that is a directory
}  // namespace resdir
namespace dataentry {  // a resource's data entry
constexpr std::size_t kDataRva = 0;
constexpr std::size_t kDataSize = 4;
constexpr std::size_t kCodePage = 8;
constexpr std::size_t kSize = 16;
}  // namespace dataentry
// More entries than any program carries; the bound keeps a crafted tree
// from describing more resources than memory holds.
constexpr std::uint64_t kMaxResourceEntries = 65535;

std::uint16_t Get16(const std::uint8_t* b) { return std::uint16_t(b[0] | b[1] << 8); }
std::uint16_t Get16(const Bytes& b, std::size_t at) { return Get16(&b[at]); }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16; }
void Put16(std::uint8_t* b, std::uint32_t v) {
  b[0] = std::uint8_t(v);
  b[1] = std::uint8_t(v >> 8);
}
void Put16(Bytes& b, std::size_t at, std::uint32_t v) { Put16(&b[at], v); }
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// The page size of the loaders the installer meets.
constexpr std::uint64_t kFilePageSize = 0x1000;

std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return a ? (v + a - 1) / a * a : v; }

struct Section {
  std::size_t header;  // file offset of its header
  std::uint32_t virtualSize, virtualAddress, rawSize, rawOffset;

  std::uint64_t VirtualEnd(std::uint32_t alignment) const {
    return virtualAddress + AlignUp(std::max(virtualSize, rawSize), alignment);
  }
};

struct Image {
  const Bytes* bytes = nullptr;
  std::size_t coff = 0, optional = 0, sectionTable = 0, dataDirs = 0;
  std::uint32_t dataDirCount = 0;
  bool pe32Plus = false;
  std::vector<Section> sections;

  bool In(std::size_t at, std::size_t n) const { return at <= bytes->size() && n <= bytes->size() - at; }

  bool Parse(const Bytes& b, std::string& error) {
    bytes = &b;
    if (!In(0, dos::kSize) || b[0] != 'M' || b[1] != 'Z') return (error = "not a program file (no MZ header)", false);
    const std::size_t pe = Get32(b, dos::kNewHeaderOffset);
    if (!In(pe, 4 + coff::kSize) || std::memcmp(&b[pe], "PE\0\0", 4) != 0) return (error = "not a PE program file", false);
    coff = pe + 4;
    const std::uint32_t count = Get16(b, coff + coff::kNumberOfSections);
    const std::uint32_t optionalSize = Get16(b, coff + coff::kSizeOfOptionalHeader);
    optional = coff + coff::kSize;
    if (!In(optional, optionalSize) || optionalSize < 2) return (error = "truncated optional header", false);
    const std::uint32_t magic = Get16(b, optional + optional::kMagic);
    if (magic != optional::kMagicPe32 && magic != optional::kMagicPe32Plus) {
      return (error = "unknown optional header magic", false);
    }
    pe32Plus = magic == optional::kMagicPe32Plus;
    const std::size_t countAt = pe32Plus ? optional::kNumberOfRvaAndSizesPe32Plus : optional::kNumberOfRvaAndSizesPe32;
    if (optionalSize < countAt + 4) return (error = "optional header too short", false);
    dataDirCount = Get32(b, optional + countAt);
    dataDirs = optional + countAt + 4;
    if (dataDirCount < datadir::kSecurity + 1 || optionalSize < countAt + 4 + dataDirCount * 8ull) {
      return (error = "too few data directories", false);
    }
    sectionTable = optional + optionalSize;
    if (!In(sectionTable, std::size_t(count) * section::kSize)) return (error = "truncated section table", false);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t h = sectionTable + i * section::kSize;
      Section s{h, Get32(b, h + section::kVirtualSize), Get32(b, h + section::kVirtualAddress),
                Get32(b, h + section::kSizeOfRawData), Get32(b, h + section::kPointerToRawData)};
      if (s.rawSize && !In(s.rawOffset, s.rawSize)) return (error = "a section's data lies beyond the file", false);
      sections.push_back(s);
    }
    // An address must name one place in the file: the readers take the
    // first section whose data holds it, and embedding must agree.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;  // address, end
    for (const Section& s : sections) {
      if (s.rawSize) spans.emplace_back(s.virtualAddress, std::uint64_t(s.virtualAddress) + s.rawSize);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first < spans[i - 1].second) return (error = "the data of two sections overlap in memory", false);
    }
    return true;
  }
  std::uint32_t SectionAlignment() const { return Get32(*bytes, optional + optional::kSectionAlignment); }
  std::uint32_t FileAlignment() const { return Get32(*bytes, optional + optional::kFileAlignment); }
  std::uint32_t SizeOfHeaders() const { return Get32(*bytes, optional + optional::kSizeOfHeaders); }
  std::size_t DirAt(std::uint32_t index) const { return dataDirs + index * datadir::kSize; }
  std::uint32_t DirAddress(std::uint32_t index) const { return Get32(*bytes, DirAt(index) + datadir::kAddress); }
  std::uint32_t DirSize(std::uint32_t index) const { return Get32(*bytes, DirAt(index) + datadir::kSizeField); }
  std::size_t ChecksumAt() const { return optional + optional::kCheckSum; }

  // File offset of `size` bytes at `rva`, or false.
  bool Map(std::uint32_t rva, std::uint32_t size, std::size_t& at) const {
    for (const Section& s : sections) {
      if (rva >= s.virtualAddress && std::uint64_t(rva - s.virtualAddress) + size <= s.rawSize) {
        at = s.rawOffset + (rva - s.virtualAddress);
        return true;
      }
    }
    return false;
  }
};

struct ResKey {
  bool named = false;
  std::uint32_t id = 0;
  std::u16string name;
};
struct ResLeaf {
  ResKey key;
  std::uint32_t codePage = 0;
  const std::uint8_t* data = nullptr;  // null for the one streamed in
  std::uint64_t size = 0;
};
struct ResName {
  ResKey key;
  std::vector<ResLeaf> languages;
};
struct ResType {
  ResKey key;
  std::vector<ResName> names;
};

class TreeReader {
 public:
  TreeReader(const Image& image, std::size_t root, std::size_t limit) : image_(image), root_(root), limit_(limit) {}

  bool Read(std::vector<ResType>& types, std::string& error) {
    error_ = &error;
    std::vector<Entry> level1;
    if (!Directory(0, level1)) return false;
    for (const Entry& e1 : level1) {
      if (!e1.subdirectory) return Fail("resource leaf at the type level");
      ResType type{e1.key, {}};
      std::vector<Entry> level2;
      if (!Directory(e1.offset, level2)) return false;
      for (const Entry& e2 : level2) {
        if (!e2.subdirectory) return Fail("resource leaf at the name level");
        ResName name{e2.key, {}};
        std::vector<Entry> level3;
        if (!Directory(e2.offset, level3)) return false;
        for (const Entry& e3 : level3) {
          if (e3.subdirectory) return Fail("resource tree deeper than three levels");
          if (!Check(e3.offset, dataentry::kSize)) return false;
          const Bytes& b = *image_.bytes;
          const std::size_t entry = root_ + e3.offset;
          ResLeaf leaf{e3.key, Get32(b, entry + dataentry::kCodePage), nullptr, Get32(b, entry + dataentry::kDataSize)};
          std::size_t at = 0;
          if (!image_.Map(Get32(b, entry + dataentry::kDataRva), static_cast<std::uint32_t>(leaf.size), at)) {
            return Fail("resource data outside the image's sections");
          }
          leaf.data = b.data() + at;
          name.languages.push_back(std::move(leaf));
        }
        type.names.push_back(std::move(name));
      }
      types.push_back(std::move(type));
    }
    return true;
  }

 private:
  struct Entry {
    ResKey key;
    bool subdirectory;
    std::uint32_t offset;
  };
  bool Fail(const char* text) {
    *error_ = text;
    return false;
  }
  bool Check(std::uint64_t offset, std::uint64_t size) {
    if (offset + size > limit_) return Fail("resource directory runs outside its section");
    return true;
  }
  bool Directory(std::uint32_t offset, std::vector<Entry>& out) {
    // A directory reached twice would be read again for every entry that
    // leads to it: a small file could then describe a huge tree.
    if (!seen_.insert(offset).second) return Fail("a resource directory is reached twice");
    if (!Check(offset, resdir::kHeaderSize)) return false;
    const Bytes& b = *image_.bytes;
    const std::size_t at = root_ + offset;
    const std::uint32_t count = std::uint32_t(Get16(b, at + resdir::kNamedEntries)) + Get16(b, at + resdir::kIdEntries);
    if (!Check(offset + std::uint64_t(resdir::kHeaderSize), count * std::uint64_t(resdir::kEntrySize))) return false;
    entries_ += count;
    if (entries_ > kMaxResourceEntries) return Fail("too many resource entries");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = at + resdir::kHeaderSize + i * resdir::kEntrySize;
      const std::uint32_t nameField = Get32(b, e), target = Get32(b, e + 4);
      Entry entry{{}, (target & resdir::kHigh) != 0, target & ~resdir::kHigh};
      if (nameField & resdir::kHigh) {
        const std::uint32_t s = nameField & ~resdir::kHigh;
        if (!Check(s, 2)) return false;
        const std::uint32_t length = Get16(b, root_ + s);
        if (!Check(s + 2ull, length * 2ull)) return false;
        entry.key.named = true;
        for (std::uint32_t k = 0; k < length; ++k) entry.key.name += char16_t(Get16(b, root_ + s + 2 + 2 * k));
      } else {
        entry.key.id = nameField & 0xFFFF;
      }
      out.push_back(std::move(entry));
    }
    return true;
  }

  const Image& image_;
  std::size_t root_, limit_;
  std::string* error_ = nullptr;
  std::set<std::uint32_t> seen_;  // offsets of the directories read
  std::uint64_t entries_ = 0;
};

bool ReadTree(const Image& image, std::vector<ResType>& types, std::uint32_t& rva, std::string& error) {
  rva = image.DirAddress(datadir::kResource);
  const std::uint32_t size = image.DirSize(datadir::kResource);
  if (rva == 0 || size == 0) return true;
  for (const Section& s : image.sections) {
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
      const std::size_t root = s.rawOffset + (rva - s.virtualAddress);
      return TreeReader(image, root, s.rawSize - (rva - s.virtualAddress)).Read(types, error);
    }
  }
  error = "the resource directory lies outside every section";
  return false;
}

// Standard layout: all directories (types, then names, then languages),
// the name strings, the data entries, then the data, each item 8-aligned.
// The streamed resource's data is a gap the tree's bytes leave open.
struct TreeLayout {
  std::size_t nameDirsAt = 0, languageDirsAt = 0, stringsAt = 0, entriesAt = 0, dataAt = 0;
  std::uint64_t size = 0;             // 8-aligned
  std::uint64_t gapAt = 0, gapSize = 0;  // where the streamed data goes

  static std::size_t DirectorySize(std::size_t entries) { return resdir::kHeaderSize + resdir::kEntrySize * entries; }
  static std::size_t StringSize(const ResKey& k) { return k.named ? 2 + 2 * k.name.size() : 0; }

  explicit TreeLayout(const std::vector<ResType>& types) {
    std::size_t leaves = 0, stringBytes = StringsOf(types);
    nameDirsAt = DirectorySize(types.size());
    languageDirsAt = nameDirsAt;
    for (const ResType& t : types) languageDirsAt += DirectorySize(t.names.size());
    stringsAt = languageDirsAt;
    for (const ResType& t : types) {
      for (const ResName& n : t.names) {
        stringsAt += DirectorySize(n.languages.size());
        leaves += n.languages.size();
      }
    }
    entriesAt = AlignUp(stringsAt + stringBytes, 8);
    dataAt = entriesAt + dataentry::kSize * leaves;
    std::uint64_t end = dataAt;
    for (const ResType& t : types) {
      for (const ResName& n : t.names) {
        for (const ResLeaf& l : n.languages) {
          end = AlignUp(end, 8);
          if (!l.data) gapAt = end, gapSize = l.size;
          end += l.size;
        }
      }
    }
    size = AlignUp(end, 8);
    if (!gapSize) gapAt = size;
  }

 private:
  static std::size_t StringsOf(const std::vector<ResType>& types) {
    std::size_t bytes = 0;
    for (const ResType& t : types) {
      bytes += StringSize(t.key);
      for (const ResName& n : t.names) {
        bytes += StringSize(n.key);
        for (const ResLeaf& l : n.languages) bytes += StringSize(l.key);
      }
    }
    return bytes;
  }
};

// The bytes of a resource tree on either side of the streamed data.
struct TreeBytes {
  Bytes head, tail;
  std::uint64_t gapAt = 0, gapSize = 0;

  explicit TreeBytes(const TreeLayout& layout)
      : head(static_cast<std::size_t>(layout.gapAt), 0),
        tail(static_cast<std::size_t>(layout.size - layout.gapAt - layout.gapSize), 0),
        gapAt(layout.gapAt),
        gapSize(layout.gapSize) {}
  std::uint8_t* At(std::uint64_t offset) {
    return offset < gapAt ? &head[offset] : &tail[static_cast<std::size_t>(offset - gapAt - gapSize)];
  }
  void Put16(std::uint64_t offset, std::uint32_t v) { ::Put16(At(offset), v); }
  void Put32(std::uint64_t offset, std::uint32_t v) {
    Put16(offset, v & 0xFFFF);
    Put16(offset + 2, v >> 16);
  }
};

class TreeWriter {
 public:
  TreeWriter(const TreeLayout& layout, std::uint32_t baseRva, TreeBytes& out)
      : layout_(layout), baseRva_(baseRva), out_(out), nextString_(layout.stringsAt), nextEntry_(layout.entriesAt),
        nextData_(layout.dataAt) {}

  void Write(const std::vector<ResType>& types) {
    std::size_t nameDir = layout_.nameDirsAt, languageDir = layout_.languageDirsAt;
    Header(0, types);
    for (std::size_t ti = 0; ti < types.size(); ++ti) {
      const ResType& t = types[ti];
      Entry(EntryAt(0, ti), t.key, resdir::kHigh | static_cast<std::uint32_t>(nameDir));
      Header(nameDir, t.names);
      for (std::size_t ni = 0; ni < t.names.size(); ++ni) {
        const ResName& n = t.names[ni];
        Entry(EntryAt(nameDir, ni), n.key, resdir::kHigh | static_cast<std::uint32_t>(languageDir));
        Header(languageDir, n.languages);
        for (std::size_t li = 0; li < n.languages.size(); ++li) {
          const ResLeaf& l = n.languages[li];
          Entry(EntryAt(languageDir, li), l.key, static_cast<std::uint32_t>(nextEntry_));
          Leaf(l);
        }
        languageDir += TreeLayout::DirectorySize(n.languages.size());
      }
      nameDir += TreeLayout::DirectorySize(t.names.size());
    }
  }

 private:
  static std::size_t EntryAt(std::size_t directory, std::size_t index) {
    return directory + resdir::kHeaderSize + resdir::kEntrySize * index;
  }
  template <typename Children>
  void Header(std::size_t at, const Children& children) {
    std::size_t named = 0;
    for (const auto& c : children) named += c.key.named ? 1 : 0;
    out_.Put16(at + resdir::kNamedEntries, static_cast<std::uint32_t>(named));
    out_.Put16(at + resdir::kIdEntries, static_cast<std::uint32_t>(children.size() - named));
  }
  void Entry(std::size_t at, const ResKey& k, std::uint32_t target) {
    if (!k.named) {
      out_.Put32(at, k.id);
    } else {
      out_.Put32(at, resdir::kHigh | static_cast<std::uint32_t>(nextString_));
      out_.Put16(nextString_, static_cast<std::uint32_t>(k.name.size()));
      for (std::size_t i = 0; i < k.name.size(); ++i) out_.Put16(nextString_ + 2 + 2 * i, k.name[i]);
      nextString_ += TreeLayout::StringSize(k);
    }
    out_.Put32(at + 4, target);
  }
  void Leaf(const ResLeaf& l) {
    nextData_ = AlignUp(nextData_, 8);
    out_.Put32(nextEntry_ + dataentry::kDataRva, baseRva_ + static_cast<std::uint32_t>(nextData_));
    out_.Put32(nextEntry_ + dataentry::kDataSize, static_cast<std::uint32_t>(l.size));
    out_.Put32(nextEntry_ + dataentry::kCodePage, l.codePage);
    if (l.data && l.size) std::memcpy(out_.At(nextData_), l.data, static_cast<std::size_t>(l.size));
    nextData_ += l.size;
    nextEntry_ += dataentry::kSize;
  }

  const TreeLayout& layout_;
  std::uint32_t baseRva_;
  TreeBytes& out_;
  std::size_t nextString_, nextEntry_;
  std::uint64_t nextData_;
};

// Puts `leaf` as the only language of type/id, keeping ID entries sorted.
void SetResource(std::vector<ResType>& types, std::uint32_t type, std::uint32_t id, const ResLeaf& leaf,
                 bool& replaced) {
  auto place = [](auto& list, std::uint32_t wanted) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& x) { return !x.key.named && x.key.id >= wanted; });
    if (it == list.end() || it->key.id != wanted) {
      it = list.insert(it, typename std::decay_t<decltype(list)>::value_type());
      it->key.id = wanted;
    }
    return it;
  };
  auto t = place(types, type);
  auto n = place(t->names, id);
  replaced = !n->languages.empty();
  n->languages.assign(1, leaf);
}

// The PE checksum of bytes given front to back: the 16-bit one's-complement
// sum of the little-endian words, the checksum field itself counting as
// zero, plus the file size.
class Checksum {
 public:
  explicit Checksum(std::size_t fieldAt) : fieldAt_(fieldAt) {}

  void Add(const std::uint8_t* bytes, std::size_t size) {
    // The field's bytes count as zero (when it starts on a word, as in
    // every image; otherwise its words hold whatever it holds).
    if (fieldAt_ % 2 == 0 && position_ < fieldAt_ + 4 && position_ + size > fieldAt_) {
      std::uint8_t zero[4] = {};
      const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(size, fieldAt_ - std::min<std::uint64_t>(fieldAt_, position_)));
      AddPlain(bytes, before);
      const std::size_t inField = static_cast<std::size_t>(std::min<std::uint64_t>(size - before, fieldAt_ + 4 - position_));
      AddPlain(zero, inField);
      AddPlain(bytes + before + inField, size - before - inField);
      return;
    }
    AddPlain(bytes, size);
  }
  std::uint32_t Value() const {
    std::uint64_t sum = sum_ + (position_ % 2 ? low_ : 0);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint32_t>(sum + position_);
  }

 private:
  void AddPlain(const std::uint8_t* bytes, std::size_t size) {
    if (!size) return;
    if (position_ % 2) {  // the high byte of a word begun before
      sum_ += low_ | std::uint32_t(bytes[0]) << 8;
      ++bytes, --size, ++position_;
    }
    // Two words at a time: a little-endian pair lo + hi * 2^16 is lo + hi
    // in the one's-complement sum (2^16 is 1 modulo 0xFFFF), so the pairs
    // add up as 32-bit numbers and Value folds them like single words.
    std::uint64_t sum = 0;
    const std::size_t pairs = size / 4;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::uint8_t* p = bytes + 4 * i;
      sum += std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    }
    if (size % 4 >= 2) sum += Get16(bytes + 4 * pairs);
    // Folded once per call, so the running sum never nears overflow.
    sum_ += sum;
    while (sum_ >> 32) sum_ = (sum_ & 0xFFFFFFFF) + (sum_ >> 32);
    const std::size_t words = size / 2;
    position_ += 2 * words;
    if (size % 2) low_ = bytes[size - 1], ++position_;
  }

  std::size_t fieldAt_;
  std::uint64_t position_ = 0, sum_ = 0;
  std::uint32_t low_ = 0;
};

// Passes bytes on to the output, counting them and adding them to the
// checksum.
class CountingOutput : public ImageOutput {
 public:
  CountingOutput(ImageOutput& out, std::size_t checksumAt) : out_(out), checksum_(checksumAt) {}
  bool Write(const std::uint8_t* bytes, std::size_t size) override {
    checksum_.Add(bytes, size);
    written_ += size;
    return out_.Write(bytes, size);
  }
  bool Zeros(std::uint64_t count) {
    static const std::uint8_t zeros[4096] = {};
    for (; count; count -= std::min<std::uint64_t>(count, sizeof zeros)) {
      if (!Write(zeros, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof zeros)))) return false;
    }
    return true;
  }
  bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) override {
    return out_.Overwrite(offset, bytes, size);
  }
  std::uint64_t Written() const { return written_; }
  std::uint32_t ChecksumValue() const { return checksum_.Value(); }

 private:
  ImageOutput& out_;
  Checksum checksum_;
  std::uint64_t written_ = 0;
};

// Where the new resource section goes and what it replaces.
struct SectionPlan {
  bool inPlace = false;          // the old resource section is last and is rebuilt
  int resourceSection = -1;      // the old resource section, if any
  std::uint32_t rva = 0;         // of the new resource directory
  std::uint64_t cut = 0;         // image bytes kept before the new section
  std::uint64_t resume = 0;      // and where the image's bytes go on after it
  std::uint64_t rawOffset = 0;   // of the new section's data
  std::uint64_t rawSize = 0;     // file-aligned
  std::uint64_t sizeOfImage = 0;
  std::uint32_t replacedRawSize = 0;  // raw size of the section rebuilt in place
};

bool PlanSection(const Image& in, std::uint32_t oldRva, std::uint64_t treeSize, SectionPlan& plan, std::string& error) {
  const std::uint32_t sectionAlign = in.SectionAlignment(), fileAlign = in.FileAlignment();
  if (!sectionAlign || !fileAlign) return (error = "zero section or file alignment", false);
  // The new section's data is padded to the file alignment; the format
  // allows powers of two up to 64 KiB.
  if ((fileAlign & (fileAlign - 1)) != 0 || fileAlign > 0x10000) {
    return (error = "file alignment " + std::to_string(fileAlign) + " is not a power of two up to 65536", false);
  }
  if ((sectionAlign & (sectionAlign - 1)) != 0) {
    return (error = "section alignment " + std::to_string(sectionAlign) + " is not a power of two", false);
  }
  // Where the sections end, in memory and in the file. The headers take the
  // first addresses (at least one), so a new section never lands on address
  // 0, which a reader takes for no resource directory at all.
  std::uint64_t virtualEnd = AlignUp(std::max<std::uint32_t>(in.SizeOfHeaders(), 1), sectionAlign);
  std::uint64_t rawEnd = std::min<std::uint64_t>(in.SizeOfHeaders(), in.bytes->size());
  int lastVirtual = -1, lastRaw = -1;
  for (std::size_t i = 0; i < in.sections.size(); ++i) {
    const Section& s = in.sections[i];
    if (s.VirtualEnd(sectionAlign) >= virtualEnd) virtualEnd = s.VirtualEnd(sectionAlign), lastVirtual = int(i);
    if (s.rawSize && s.rawOffset + std::uint64_t(s.rawSize) >= rawEnd) rawEnd = s.rawOffset + s.rawSize, lastRaw = int(i);
  }
  // The old resource section, the first that holds the directory as the
  // readers look for it, can be rebuilt in place when it is last.
  for (std::size_t i = 0; oldRva && i < in.sections.size(); ++i) {
    const Section& s = in.sections[i];
    if (oldRva >= s.virtualAddress && oldRva - s.virtualAddress < s.rawSize) {
      if (s.virtualAddress == oldRva) plan.resourceSection = int(i);
      break;
    }
  }
  plan.inPlace = plan.resourceSection >= 0 && plan.resourceSection == lastVirtual && plan.resourceSection == lastRaw;
  const Section* old = plan.inPlace ? &in.sections[plan.resourceSection] : nullptr;
  const std::uint64_t rva = old ? old->virtualAddress : virtualEnd;
  if (rva + AlignUp(treeSize, sectionAlign) > 0xFFFFFFFFull) return (error = "image would exceed 4 GiB", false);
  plan.rva = static_cast<std::uint32_t>(rva);
  plan.cut = old ? old->rawOffset : rawEnd;
  plan.resume = old ? old->rawOffset + std::uint64_t(old->rawSize) : rawEnd;
  plan.replacedRawSize = old ? old->rawSize : 0;
  // The section's data starts on a page boundary of the file, so a loader
  // can map the package from the file as it is instead of reading it all
  // into memory when the program starts (a loader may read, rather than
  // map, a section whose data does not start on a page). The cost is less
  // than a page of padding.
  plan.rawOffset = AlignUp(plan.cut, std::max<std::uint64_t>(fileAlign, kFilePageSize));
  plan.rawSize = AlignUp(treeSize, fileAlign);
  plan.sizeOfImage = plan.rva + AlignUp(treeSize, sectionAlign);
  for (const Section& s : in.sections) {
    if (&s != old) plan.sizeOfImage = std::max<std::uint64_t>(plan.sizeOfImage, s.VirtualEnd(sectionAlign));
  }
  return true;
}

// The image's bytes up to the new section, padded to its start, with the
// headers describing the new layout (all but the checksum).
bool NewHeaders(const Image& in, const SectionPlan& plan, std::uint64_t treeSize, Bytes& out, std::string& error) {
  const Bytes& image = *in.bytes;
  // Every header field rewritten below lies before the end of the section
  // table, so the bytes kept must reach that far.
  if (plan.cut < in.sectionTable + in.sections.size() * section::kSize) {
    return (error = "the headers and the sections' data overlap", false);
  }
  out.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(plan.cut));
  out.resize(static_cast<std::size_t>(plan.rawOffset), 0);
  const std::int64_t delta = std::int64_t(plan.rawOffset + plan.rawSize) - std::int64_t(plan.resume);
  const std::size_t symbols = in.coff + coff::kPointerToSymbolTable;
  if (Get32(out, symbols) >= plan.resume) Put32(out, symbols, static_cast<std::uint32_t>(Get32(out, symbols) + delta));
  if (plan.inPlace) {
    const std::size_t header = in.sections[plan.resourceSection].header;
    Put32(out, header + section::kVirtualSize, static_cast<std::uint32_t>(treeSize));
    Put32(out, header + section::kSizeOfRawData, static_cast<std::uint32_t>(plan.rawSize));
    Put32(out, header + section::kPointerToRawData, static_cast<std::uint32_t>(plan.rawOffset));
  } else {
    const std::size_t header = in.sectionTable + in.sections.size() * section::kSize;
    std::uint64_t firstRaw = in.SizeOfHeaders();
    for (const Section& s : in.sections) {
      if (s.rawSize) firstRaw = std::min<std::uint64_t>(firstRaw, s.rawOffset);
    }
    if (header + section::kSize > firstRaw || header + section::kSize > out.size()) {
      return (error = "no room for another section header", false);
    }
    std::memset(&out[header], 0, section::kSize);
    std::memcpy(&out[header + section::kName], ".rsrc\0\0\0", 8);
    Put32(out, header + section::kVirtualSize, static_cast<std::uint32_t>(treeSize));
    Put32(out, header + section::kVirtualAddress, plan.rva);
    Put32(out, header + section::kSizeOfRawData, static_cast<std::uint32_t>(plan.rawSize));
    Put32(out, header + section::kPointerToRawData, static_cast<std::uint32_t>(plan.rawOffset));
    Put32(out, header + section::kCharacteristics, section::kInitializedReadableData);
    Put16(out, in.coff + coff::kNumberOfSections, static_cast<std::uint32_t>(in.sections.size() + 1));
    if (plan.resourceSection >= 0) {
      std::memcpy(&out[in.sections[plan.resourceSection].header + section::kName], ".rsrcold", 8);
    }
  }
  const std::size_t initializedData = in.optional + optional::kSizeOfInitializedData;
  Put32(out, in.optional + optional::kSizeOfImage, static_cast<std::uint32_t>(plan.sizeOfImage));
  Put32(out, initializedData,
        static_cast<std::uint32_t>(Get32(out, initializedData) - plan.replacedRawSize + plan.rawSize));
  Put32(out, in.DirAt(datadir::kResource) + datadir::kAddress, plan.rva);
  Put32(out, in.DirAt(datadir::kResource) + datadir::kSizeField, static_cast<std::uint32_t>(treeSize));
  Put32(out, in.DirAt(datadir::kSecurity) + datadir::kAddress, 0);
  Put32(out, in.DirAt(datadir::kSecurity) + datadir::kSizeField, 0);
  return true;
}

// Bytes after the sections (a symbol table, other appended data) follow
// the new section; a certificate table among them is dropped.
bool WriteAppendedBytes(const Image& in, std::uint64_t resume, CountingOutput& out) {
  const Bytes& image = *in.bytes;
  const std::uint64_t certAt = in.DirAddress(datadir::kSecurity), certSize = in.DirSize(datadir::kSecurity);
  for (std::uint64_t at = resume; at < image.size();) {
    if (certSize && at == certAt) {
      at += certSize;
      continue;
    }
    std::uint64_t end = image.size();
    if (certSize && certAt > at && certAt < end) end = certAt;
    if (!out.Write(&image[static_cast<std::size_t>(at)], static_cast<std::size_t>(end - at))) return false;
    at = end;
  }
  return true;
}

// Passes the streamed data on and checks that it has the size announced.
bool WriteStreamedData(const ResourceWriter& writeData, std::uint64_t size, CountingOutput& out, std::string& error) {
  const std::uint64_t before = out.Written();
  if (!writeData(out)) return false;
  if (out.Written() - before != size) {
    return (error = "the resource data came out at " + std::to_string(out.Written() - before) + " bytes instead of " +
                    std::to_string(size),
            false);
  }
  return true;
}
// Puts the replacement's resources in place of every resource of its type,
// names and languages in the order the format requires (ascending ids).
bool ReplaceType(std::vector<ResType>& types, const ResourceTypeReplacement& replacement, std::string& error) {
  const std::uint32_t type = replacement.type;
  types.erase(std::remove_if(types.begin(), types.end(), [type](const ResType& t) { return !t.key.named && t.key.id == type; }),
              types.end());
  if (replacement.resources.empty()) return true;
  std::vector<const PeResource*> sorted;
  for (const PeResource& r : replacement.resources) {
    // A leaf without data would be taken for the streamed one.
    if (r.data.empty()) return (error = "resource " + std::to_string(type) + "/" + std::to_string(r.id) + " is empty", false);
    sorted.push_back(&r);
  }
  std::sort(sorted.begin(), sorted.end(), [](const PeResource* a, const PeResource* b) {
    return a->id != b->id ? a->id < b->id : a->language < b->language;
  });
  ResType replaced;
  replaced.key.id = type;
  for (const PeResource* r : sorted) {
    if (r->id > 0xFFFF || r->language > 0xFFFF) {
      return (error = "resource " + std::to_string(type) + "/" + std::to_string(r->id) + " has no 16-bit id and language", false);
    }
    if (replaced.names.empty() || replaced.names.back().key.id != r->id) {
      replaced.names.emplace_back();
      replaced.names.back().key.id = r->id;
    } else if (replaced.names.back().languages.back().key.id == r->language) {
      return (error = "resource " + std::to_string(type) + "/" + std::to_string(r->id) + " is given twice in language " +
                      std::to_string(r->language),
              false);
    }
    ResLeaf leaf;
    leaf.key.id = r->language;
    leaf.codePage = r->codePage;
    leaf.data = r->data.data();
    leaf.size = r->data.size();
    replaced.names.back().languages.push_back(leaf);
  }
  auto at = std::find_if(types.begin(), types.end(), [type](const ResType& t) { return !t.key.named && t.key.id > type; });
  types.insert(at, std::move(replaced));
  return true;
}

// Writes the image with the resource tree `types`, whose one leaf without
// data gets `size` bytes from `writeData` (none: no such leaf).
bool WriteRebuilt(const Image& in, const std::vector<ResType>& types, std::uint32_t oldRva, std::uint64_t size,
                  const ResourceWriter& writeData, ImageOutput& out, EmbedReport& report, std::string& error) {
  report.pe32Plus = in.pe32Plus;
  report.signatureRemoved = in.DirSize(datadir::kSecurity) != 0;
  const TreeLayout layout(types);
  SectionPlan plan;
  Bytes headers;
  if (!PlanSection(in, oldRva, layout.size, plan, error) || !NewHeaders(in, plan, layout.size, headers, error)) {
    return false;
  }
  report.newSection = !plan.inPlace;
  TreeBytes tree(layout);
  TreeWriter(layout, plan.rva, tree).Write(types);

  CountingOutput counted(out, in.ChecksumAt());
  const auto fail = [&error] { return (error = "cannot write the program file", false); };
  if (!counted.Write(headers.data(), headers.size()) || !counted.Write(tree.head.data(), tree.head.size())) return fail();
  if (!WriteStreamedData(writeData, size, counted, error)) return false;
  if (!counted.Write(tree.tail.data(), tree.tail.size()) || !counted.Zeros(plan.rawSize - layout.size) ||
      !WriteAppendedBytes(in, plan.resume, counted)) {
    return fail();
  }
  std::uint8_t checksum[4];
  Put16(checksum, counted.ChecksumValue() & 0xFFFF);
  Put16(checksum + 2, counted.ChecksumValue() >> 16);
  if (!out.Overwrite(in.ChecksumAt(), checksum, sizeof checksum)) return fail();
  return true;
}
}  // namespace

bool LooksLikePeImage(const std::vector<std::uint8_t>& image) {
  Image parsed;
  std::string error;
  return parsed.Parse(image, error);
}

std::uint32_t CertificateTableSize(const std::vector<std::uint8_t>& image) {
  Image parsed;
  std::string error;
  return parsed.Parse(image, error) ? parsed.DirSize(datadir::kSecurity) : 0;
}

bool CertificateTableAt(const std::vector<std::uint8_t>& image, std::uint32_t& offset, std::uint32_t& size) {
  Image parsed;
  std::string error;
  if (!parsed.Parse(image, error)) return false;
  offset = parsed.DirAddress(datadir::kSecurity);
  size = parsed.DirSize(datadir::kSecurity);
  return true;
}

std::uint32_t PeChecksum(const std::vector<std::uint8_t>& file, std::size_t checksumOffset) {
  Checksum sum(checksumOffset);
  sum.Add(file.data(), file.size());
  return sum.Value();
}

bool VectorImageOutput::Write(const std::uint8_t* bytes, std::size_t size) {
  bytes_.insert(bytes_.end(), bytes, bytes + size);
  return true;
}

bool VectorImageOutput::Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  if (offset > bytes_.size() || size > bytes_.size() - offset) return false;
  std::memcpy(&bytes_[static_cast<std::size_t>(offset)], bytes, size);
  return true;
}

bool FindResourceData(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id,
                      std::vector<std::uint8_t>& out, std::string& error) {
  Image parsed;
  std::vector<ResType> types;
  std::uint32_t rva = 0;
  if (!parsed.Parse(image, error) || !ReadTree(parsed, types, rva, error)) return false;
  for (const ResType& t : types) {
    if (t.key.named || t.key.id != type) continue;
    for (const ResName& n : t.names) {
      if (!n.key.named && n.key.id == id && !n.languages.empty()) {
        out.assign(n.languages[0].data, n.languages[0].data + n.languages[0].size);
        return true;
      }
    }
  }
  error = "the program file has no resource " + std::to_string(type) + "/" + std::to_string(id);
  return false;
}

bool ListResources(const std::vector<std::uint8_t>& image, std::vector<PeResource>& out, std::string& error) {
  out.clear();
  Image parsed;
  std::vector<ResType> types;
  std::uint32_t rva = 0;
  if (!parsed.Parse(image, error) || !ReadTree(parsed, types, rva, error)) return false;
  constexpr std::uint32_t kNamed = 0xFFFFFFFFu;
  for (const ResType& t : types) {
    for (const ResName& n : t.names) {
      for (const ResLeaf& l : n.languages) {
        PeResource r;
        r.type = t.key.named ? kNamed : t.key.id;
        r.typeName = t.key.name;
        r.id = n.key.named ? kNamed : n.key.id;
        r.name = n.key.name;
        r.language = l.key.id;
        r.codePage = l.codePage;
        r.data.assign(l.data, l.data + l.size);
        out.push_back(std::move(r));
      }
    }
  }
  return true;
}

bool EmbedResource(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id, std::uint64_t size,
                   const ResourceWriter& writeData, ImageOutput& out, EmbedReport& report, std::string& error) {
  report = EmbedReport();
  Image in;
  std::vector<ResType> types;
  std::uint32_t oldRva = 0;
  if (!in.Parse(image, error) || !ReadTree(in, types, oldRva, error)) return false;
  if (size > 0x7FFFFFFFu) return (error = "resource too large", false);
  ResLeaf streamed;
  streamed.size = size;
  SetResource(types, type, id, streamed, report.replaced);
  return WriteRebuilt(in, types, oldRva, size, writeData, out, report, error);
}

bool ReplaceResourceTypes(const std::vector<std::uint8_t>& image,
                          const std::vector<ResourceTypeReplacement>& replacements, std::vector<std::uint8_t>& out,
                          EmbedReport& report, std::string& error) {
  report = EmbedReport();
  Image in;
  std::vector<ResType> types;
  std::uint32_t oldRva = 0;
  if (!in.Parse(image, error) || !ReadTree(in, types, oldRva, error)) return false;
  for (const ResourceTypeReplacement& r : replacements) {
    if (!ReplaceType(types, r, error)) return false;
  }
  VectorImageOutput sink(out);
  const ResourceWriter nothing = [](ImageOutput&) { return true; };
  return WriteRebuilt(in, types, oldRva, 0, nothing, sink, report, error);
}

bool EmbedResource(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id,
                   const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, EmbedReport& report,
                   std::string& error) {
  VectorImageOutput sink(out);
  const ResourceWriter writeData = [data, size](ImageOutput& to) { return !size || to.Write(data, size); };
  return EmbedResource(image, type, id, size, writeData, sink, report, error);
}
