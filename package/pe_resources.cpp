#include "package/pe_resources.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDirResource = 2;
constexpr std::uint32_t kDirSecurity = 4;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSectionData = 0x40000040;  // initialized data, readable
// More entries than any program carries; the bound keeps a crafted tree
// from describing more resources than memory holds.
constexpr std::uint64_t kMaxResourceEntries = 65535;

std::uint16_t Get16(const Bytes& b, std::size_t at) { return std::uint16_t(b[at] | b[at + 1] << 8); }
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | std::uint32_t(Get16(b, at + 2)) << 16; }
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
std::uint64_t AlignUp(std::uint64_t v, std::uint64_t a) { return a ? (v + a - 1) / a * a : v; }

struct Section {
  std::size_t header;  // file offset of its header
  std::uint32_t virtualSize, virtualAddress, rawSize, rawOffset;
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
    if (!In(0, 0x40) || b[0] != 'M' || b[1] != 'Z') return (error = "not a program file (no MZ header)", false);
    const std::size_t pe = Get32(b, 0x3C);
    if (!In(pe, 24) || std::memcmp(&b[pe], "PE\0\0", 4) != 0) return (error = "not a PE program file", false);
    coff = pe + 4;
    const std::uint32_t count = Get16(b, coff + 2);
    const std::uint32_t optionalSize = Get16(b, coff + 16);
    optional = coff + 20;
    if (!In(optional, optionalSize) || optionalSize < 2) return (error = "truncated optional header", false);
    const std::uint32_t magic = Get16(b, optional);
    if (magic != 0x10B && magic != 0x20B) return (error = "unknown optional header magic", false);
    pe32Plus = magic == 0x20B;
    const std::size_t countAt = pe32Plus ? 108 : 92;
    if (optionalSize < countAt + 4) return (error = "optional header too short", false);
    dataDirCount = Get32(b, optional + countAt);
    dataDirs = optional + countAt + 4;
    if (dataDirCount < kDirSecurity + 1 || optionalSize < countAt + 4 + dataDirCount * 8ull) {
      return (error = "too few data directories", false);
    }
    sectionTable = optional + optionalSize;
    if (!In(sectionTable, std::size_t(count) * kSectionHeaderSize)) return (error = "truncated section table", false);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t h = sectionTable + i * kSectionHeaderSize;
      Section s{h, Get32(b, h + 8), Get32(b, h + 12), Get32(b, h + 16), Get32(b, h + 20)};
      if (s.rawSize && !In(s.rawOffset, s.rawSize)) return (error = "a section's data lies beyond the file", false);
      sections.push_back(s);
    }
    return true;
  }
  std::uint32_t SectionAlignment() const { return Get32(*bytes, optional + 32); }
  std::uint32_t FileAlignment() const { return Get32(*bytes, optional + 36); }
  std::uint32_t SizeOfHeaders() const { return Get32(*bytes, optional + 60); }
  std::size_t DirAt(std::uint32_t index) const { return dataDirs + index * 8; }
  std::size_t ChecksumAt() const { return optional + 64; }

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
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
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
          if (!Check(e3.offset, 16)) return false;
          const Bytes& b = *image_.bytes;
          ResLeaf leaf{e3.key, Get32(b, root_ + e3.offset + 8), nullptr, Get32(b, root_ + e3.offset + 4)};
          std::size_t at = 0;
          if (!image_.Map(Get32(b, root_ + e3.offset), static_cast<std::uint32_t>(leaf.size), at)) {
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
    if (!Check(offset, 16)) return false;
    const Bytes& b = *image_.bytes;
    const std::size_t at = root_ + offset;
    const std::uint32_t count = std::uint32_t(Get16(b, at + 12)) + Get16(b, at + 14);
    if (!Check(offset + 16ull, count * 8ull)) return false;
    entries_ += count;
    if (entries_ > kMaxResourceEntries) return Fail("too many resource entries");
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t e = at + 16 + i * 8;
      const std::uint32_t nameField = Get32(b, e), target = Get32(b, e + 4);
      Entry entry{{}, (target & 0x80000000u) != 0, target & 0x7FFFFFFFu};
      if (nameField & 0x80000000u) {
        const std::uint32_t s = nameField & 0x7FFFFFFFu;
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
  const Bytes& b = *image.bytes;
  rva = Get32(b, image.DirAt(kDirResource));
  const std::uint32_t size = Get32(b, image.DirAt(kDirResource) + 4);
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
Bytes WriteTree(const std::vector<ResType>& types, std::uint32_t baseRva) {
  auto dirSize = [](std::size_t n) { return 16 + 8 * n; };
  std::size_t level2At = dirSize(types.size()), level3At = level2At, leaves = 0;
  for (const ResType& t : types) {
    level3At += dirSize(t.names.size());
  }
  std::size_t stringsAt = level3At;
  for (const ResType& t : types) {
    for (const ResName& n : t.names) {
      stringsAt += dirSize(n.languages.size());
      leaves += n.languages.size();
    }
  }
  std::size_t stringBytes = 0;
  auto countString = [&](const ResKey& k) { stringBytes += k.named ? 2 + 2 * k.name.size() : 0; };
  for (const ResType& t : types) {
    countString(t.key);
    for (const ResName& n : t.names) {
      countString(n.key);
      for (const ResLeaf& l : n.languages) countString(l.key);
    }
  }
  const std::size_t entriesAt = AlignUp(stringsAt + stringBytes, 8);
  std::size_t dataAt = entriesAt + 16 * leaves, total = dataAt;
  for (const ResType& t : types) {
    for (const ResName& n : t.names) {
      for (const ResLeaf& l : n.languages) total = AlignUp(total, 8) + l.size;
    }
  }
  Bytes out(AlignUp(total, 8), 0);
  std::size_t nextString = stringsAt, nextEntry = entriesAt, nextData = dataAt;
  auto header = [&](std::size_t at, const auto& children) {
    std::size_t named = 0;
    for (const auto& c : children) named += c.key.named ? 1 : 0;
    Put16(out, at + 12, static_cast<std::uint32_t>(named));
    Put16(out, at + 14, static_cast<std::uint32_t>(children.size() - named));
  };
  auto key = [&](std::size_t at, const ResKey& k) {
    if (!k.named) return Put32(out, at, k.id);
    Put32(out, at, 0x80000000u | static_cast<std::uint32_t>(nextString));
    Put16(out, nextString, static_cast<std::uint32_t>(k.name.size()));
    for (std::size_t i = 0; i < k.name.size(); ++i) Put16(out, nextString + 2 + 2 * i, k.name[i]);
    nextString += 2 + 2 * k.name.size();
  };
  header(0, types);
  std::size_t nameDir = level2At, langDir = level3At;
  for (std::size_t ti = 0; ti < types.size(); ++ti) {
    const ResType& t = types[ti];
    key(16 + 8 * ti, t.key);
    Put32(out, 16 + 8 * ti + 4, 0x80000000u | static_cast<std::uint32_t>(nameDir));
    header(nameDir, t.names);
    for (std::size_t ni = 0; ni < t.names.size(); ++ni) {
      const ResName& n = t.names[ni];
      key(nameDir + 16 + 8 * ni, n.key);
      Put32(out, nameDir + 16 + 8 * ni + 4, 0x80000000u | static_cast<std::uint32_t>(langDir));
      header(langDir, n.languages);
      for (std::size_t li = 0; li < n.languages.size(); ++li) {
        const ResLeaf& l = n.languages[li];
        key(langDir + 16 + 8 * li, l.key);
        Put32(out, langDir + 16 + 8 * li + 4, static_cast<std::uint32_t>(nextEntry));
        nextData = AlignUp(nextData, 8);
        Put32(out, nextEntry, baseRva + static_cast<std::uint32_t>(nextData));
        Put32(out, nextEntry + 4, static_cast<std::uint32_t>(l.size));
        Put32(out, nextEntry + 8, l.codePage);
        if (l.size) std::memcpy(&out[nextData], l.data, l.size);
        nextData += l.size;
        nextEntry += 16;
      }
      langDir += dirSize(n.languages.size());
    }
    nameDir += dirSize(t.names.size());
  }
  return out;
}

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
}  // namespace

bool LooksLikePeImage(const std::vector<std::uint8_t>& image) {
  Image parsed;
  std::string error;
  return parsed.Parse(image, error);
}

std::uint32_t PeChecksum(const std::vector<std::uint8_t>& file, std::size_t checksumOffset) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>(sum + file.size());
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

bool EmbedResource(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id,
                   const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, EmbedReport& report,
                   std::string& error) {
  report = EmbedReport();
  Image in;
  std::vector<ResType> types;
  std::uint32_t oldRva = 0;
  if (!in.Parse(image, error) || !ReadTree(in, types, oldRva, error)) return false;
  report.pe32Plus = in.pe32Plus;
  if (size > 0x7FFFFFFFu) return (error = "resource too large", false);
  ResLeaf leaf;
  leaf.data = data;
  leaf.size = size;
  SetResource(types, type, id, leaf, report.replaced);

  const std::uint32_t sectionAlign = in.SectionAlignment(), fileAlign = in.FileAlignment();
  if (!sectionAlign || !fileAlign) return (error = "zero section or file alignment", false);
  // Where the sections end, in memory and in the file.
  std::uint64_t virtualEnd = 0, rawEnd = std::min<std::uint64_t>(in.SizeOfHeaders(), image.size());
  int lastVirtual = -1, lastRaw = -1;
  for (std::size_t i = 0; i < in.sections.size(); ++i) {
    const Section& s = in.sections[i];
    const std::uint64_t vend = s.virtualAddress + AlignUp(std::max(s.virtualSize, s.rawSize), sectionAlign);
    if (vend >= virtualEnd) virtualEnd = vend, lastVirtual = int(i);
    if (s.rawSize && s.rawOffset + std::uint64_t(s.rawSize) >= rawEnd) rawEnd = s.rawOffset + s.rawSize, lastRaw = int(i);
  }
  // The old resource section can be rebuilt in place when it is last.
  int resourceSection = -1;
  for (std::size_t i = 0; oldRva && i < in.sections.size(); ++i) {
    if (in.sections[i].virtualAddress == oldRva) resourceSection = int(i);
  }
  const bool inPlace = resourceSection >= 0 && resourceSection == lastVirtual && resourceSection == lastRaw;
  report.newSection = !inPlace;
  const Section* old = inPlace ? &in.sections[resourceSection] : nullptr;
  const std::uint32_t newRva = inPlace ? old->virtualAddress : static_cast<std::uint32_t>(virtualEnd);
  const Bytes tree = WriteTree(types, newRva);
  const std::uint64_t cut = inPlace ? old->rawOffset : rawEnd;         // image bytes kept before the new data
  const std::uint64_t resume = inPlace ? old->rawOffset + std::uint64_t(old->rawSize) : rawEnd;  // and after it
  const std::uint64_t newRaw = AlignUp(cut, fileAlign);
  const std::uint64_t newRawSize = AlignUp(tree.size(), fileAlign);
  if (newRva + AlignUp(tree.size(), sectionAlign) > 0xFFFFFFFFull) return (error = "image would exceed 4 GiB", false);

  // Bytes after the sections (a symbol table, other appended data) move
  // behind the new data; a certificate table among them is dropped.
  const std::size_t certAt = Get32(image, in.DirAt(kDirSecurity));
  const std::size_t certSize = Get32(image, in.DirAt(kDirSecurity) + 4);
  report.signatureRemoved = certSize != 0;
  out.assign(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
  out.resize(newRaw, 0);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(newRaw + newRawSize, 0);
  const std::int64_t delta = std::int64_t(out.size()) - std::int64_t(resume);
  for (std::size_t at = resume; at < image.size();) {
    if (certSize && at == certAt) {
      at += certSize;
      continue;
    }
    std::size_t end = image.size();
    if (certSize && certAt > at && certAt < end) end = certAt;
    out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(at), image.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }

  // Headers.
  const std::size_t symbols = in.coff + 8;
  if (Get32(out, symbols) >= resume) Put32(out, symbols, static_cast<std::uint32_t>(Get32(out, symbols) + delta));
  std::uint32_t oldRawSize = 0;
  if (inPlace) {
    oldRawSize = old->rawSize;
    Put32(out, old->header + 8, static_cast<std::uint32_t>(tree.size()));
    Put32(out, old->header + 16, static_cast<std::uint32_t>(newRawSize));
  } else {
    const std::size_t header = in.sectionTable + in.sections.size() * kSectionHeaderSize;
    std::uint64_t firstRaw = in.SizeOfHeaders();
    for (const Section& s : in.sections) {
      if (s.rawSize) firstRaw = std::min<std::uint64_t>(firstRaw, s.rawOffset);
    }
    if (header + kSectionHeaderSize > firstRaw) return (error = "no room for another section header", false);
    std::memset(&out[header], 0, kSectionHeaderSize);
    std::memcpy(&out[header], ".rsrc\0\0\0", 8);
    Put32(out, header + 8, static_cast<std::uint32_t>(tree.size()));
    Put32(out, header + 12, newRva);
    Put32(out, header + 16, static_cast<std::uint32_t>(newRawSize));
    Put32(out, header + 20, static_cast<std::uint32_t>(newRaw));
    Put32(out, header + 36, kSectionData);
    Put16(out, in.coff + 2, static_cast<std::uint32_t>(in.sections.size() + 1));
    if (resourceSection >= 0) std::memcpy(&out[in.sections[resourceSection].header], ".rsrcold", 8);
  }
  const std::uint64_t imageEnd =
      std::max<std::uint64_t>(inPlace ? old->virtualAddress : virtualEnd, 0) + AlignUp(tree.size(), sectionAlign);
  std::uint64_t sizeOfImage = imageEnd;
  for (const Section& s : in.sections) {
    if (inPlace && &s == old) continue;
    sizeOfImage = std::max<std::uint64_t>(sizeOfImage, s.virtualAddress + AlignUp(std::max(s.virtualSize, s.rawSize), sectionAlign));
  }
  Put32(out, in.optional + 56, static_cast<std::uint32_t>(sizeOfImage));
  Put32(out, in.optional + 8, static_cast<std::uint32_t>(Get32(out, in.optional + 8) - oldRawSize + newRawSize));
  Put32(out, in.DirAt(kDirResource), newRva);
  Put32(out, in.DirAt(kDirResource) + 4, static_cast<std::uint32_t>(tree.size()));
  Put32(out, in.DirAt(kDirSecurity), 0);
  Put32(out, in.DirAt(kDirSecurity) + 4, 0);
  Put32(out, in.ChecksumAt(), PeChecksum(out, in.ChecksumAt()));
  return true;
}
