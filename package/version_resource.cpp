/*
 * Builds and reads the VS_VERSIONINFO tree, a nest of blocks, each a 6-byte header, a
 * zero-terminated UTF-16 key, a value and child blocks, every part on a 4-byte boundary. The
 * encoder writes the tree depth first through Block, appending to one vector and patching each
 * length once the children are in, then decodes its own output and returns nothing if that fails.
 * The decoder walks the tree through Reader, which checks every length against its parent's end
 * before reading and puts the first fault into the caller's error string.
 */
#include "package/version_resource.h"

#include <algorithm>

namespace {
using Bytes = std::vector<std::uint8_t>;

// VS_FIXEDFILEINFO: 13 DWORDs, the first a signature.
constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::size_t kFixedSize = 52;
constexpr std::uint32_t kFileFlagsMask = 0x3F;  // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t kFileOs = 0x00040004;   // VOS_NT_WINDOWS32
// A block's header: wLength, wValueLength, wType.
constexpr std::size_t kHeaderSize = 6;
// The header's wType: 1 marks a text value whose wValueLength counts 16-bit characters, 0 a binary
// value counted in bytes.
constexpr std::uint16_t kBinary = 0, kText = 1;

// Little-endian reads; callers keep every read inside the bounds they have checked.
std::uint16_t Get16(const std::uint8_t* b) { return std::uint16_t(b[0] | b[1] << 8); }
std::uint32_t Get32(const std::uint8_t* b) { return Get16(b) | std::uint32_t(Get16(b + 2)) << 16; }
// Writes only the low 16 bits of `v`, into bytes already present.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
void Append16(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 2);
  Put16(b, b.size() - 2, v);
}
void Append32(Bytes& b, std::uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}
void AppendText(Bytes& b, WStrView text) {
  for (WChar c : text) Append16(b, std::uint16_t(c));
  Append16(b, 0);
}
// Pads with zeros to the next multiple of 4; 6 becomes 8, and 8 stays 8.
void Align4(Bytes& b) { b.resize((b.size() + 3) / 4 * 4, 0); }

// Writes one block: header, key, the value `writeValue` appends, then the
// children `writeChildren` appends, each on a 4-byte boundary; the block's
// length runs to the end of its last child, its value length is `valueLength`.
template <typename Value, typename Children>
void Block(Bytes& b, WStrView key, std::uint16_t type, std::size_t valueLength, Value writeValue,
           Children writeChildren) {
  // Aligning before `start` leaves the padding outside this block but inside its parent.
  Align4(b);
  const std::size_t start = b.size();
  // Length placeholder, patched below once the children are written.
  Append16(b, 0);
  Append16(b, static_cast<std::uint32_t>(valueLength));
  Append16(b, type);
  AppendText(b, key);
  Align4(b);
  writeValue();
  writeChildren();
  // A block's length has 16 bits; a longer one is left 0, which no reader
  // accepts, and the encoder gives nothing.
  if (b.size() - start <= 0xFFFF) Put16(b, start, static_cast<std::uint32_t>(b.size() - start));
}

// Upper-case hex of the low `digits` nibbles, most significant first; 0x040904E4 with 8 digits
// gives "040904E4".
WStr Hex(std::uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  WStr out;
  for (int i = digits - 1; i >= 0; --i) out.push_back(WChar(kDigits[(v >> (4 * i)) & 0xF]));
  return out;
}

// A version [2, 0, 0, 1] splits into the fixed part's high DWORD 0x00020000 and low DWORD
// 0x00000001.
std::uint32_t High(const std::uint16_t v[4]) { return std::uint32_t(v[0]) << 16 | v[1]; }
std::uint32_t Low(const std::uint16_t v[4]) { return std::uint32_t(v[2]) << 16 | v[3]; }

// One block as read: where its value and children lie.
struct Node {
  std::size_t start = 0, end = 0;  // the block, as its length gives it
  std::uint16_t valueLength = 0, type = 0;
  WStr key;
  // `value` is the aligned offset after the key's zero, `children` the aligned offset after the
  // value; both are clamped to `end`.
  std::size_t value = 0, children = 0;  // offsets; children run to `end`
};

class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::string& error) : b_(bytes), error_(error) {}

  // The block at `at`, which must end by `limit`.
  bool Read(std::size_t at, std::size_t limit, Node& node) {
    if (at + kHeaderSize > limit) return Fail("a block's header runs past its parent", at);
    const std::size_t length = Get16(b_ + at);
    // A length under 6 would also stall Children, which steps from one child's end to the next.
    if (length < kHeaderSize || at + length > limit) return Fail("a block's length runs past its parent", at);
    node.start = at;
    node.end = at + length;
    node.valueLength = Get16(b_ + at + 2);
    node.type = Get16(b_ + at + 4);
    node.key.clear();
    std::size_t p = at + kHeaderSize;
    // The key must end with a zero character inside the block.
    for (;; p += 2) {
      if (p + 2 > node.end) return Fail("a block's name has no end", at);
      const std::uint16_t c = Get16(b_ + p);
      if (!c) break;
      node.key.push_back(WChar(c));
    }
    node.value = Aligned(p + 2, node.end);
    // Text values count characters, binary ones bytes.
    const std::size_t valueBytes = node.type == kText ? std::size_t(node.valueLength) * 2 : node.valueLength;
    if (node.value + valueBytes > node.end) return Fail("a block's value runs past the block", at);
    node.children = Aligned(node.value + valueBytes, node.end);
    return true;
  }
  // The children of `parent`, in order.
  bool Children(const Node& parent, std::vector<Node>& out) {
    out.clear();
    // Each child's length is at least 6, so `at` moves forward on every turn and the loop ends at
    // the parent's end; padding between children is skipped by aligning the previous child's end.
    for (std::size_t at = parent.children; at < parent.end; at = Aligned(out.back().end, parent.end)) {
      out.emplace_back();
      if (!Read(at, parent.end, out.back())) return false;
    }
    return true;
  }
  // A text value without its terminating zeros.
  WStr Text(const Node& node) const {
    WStr out;
    // For a block typed binary the character count can exceed the bytes Read checked, so
    // `children` caps the range and nothing past the value's aligned end is read.
    const std::size_t end = std::min(node.children, node.value + std::size_t(node.valueLength) * 2);
    for (std::size_t p = node.value; p + 2 <= end; p += 2) out.push_back(WChar(Get16(b_ + p)));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
  }
  const std::uint8_t* At(std::size_t offset) const { return b_ + offset; }
  // Always returns false, so callers can return it directly; the message carries the block's
  // offset.
  bool Fail(const char* what, std::size_t at) {
    error_ = std::string("version resource: ") + what + " (offset " + std::to_string(at) + ")";
    return false;
  }

 private:
  // Rounds up to a multiple of 4 but never past `end`.
  static std::size_t Aligned(std::size_t at, std::size_t end) { return std::min((at + 3) / 4 * 4, end); }
  const std::uint8_t* b_;
  std::string& error_;
};

// Exact, case-sensitive comparison of a wide key with an ASCII name; lengths must match, so
// "StringFileInfo2" does not match "StringFileInfo".
bool SameKey(const WStr& key, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= key.size() || key[i] != WChar(ascii[i])) return false;
  }
  return i == key.size();
}

// Exactly eight hex digits in either case; "040904e4" gives 0x040904E4.
bool ParseHex(const WStr& text, std::uint32_t& value) {
  if (text.size() != 8) return false;
  value = 0;
  for (WChar c : text) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return false;
    value = value << 4 | std::uint32_t(digit);
  }
  return true;
}
}  // namespace

bool ParseResourceVersion(WStrView text, std::uint16_t parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  int count = 0;
  std::uint32_t value = 0;
  bool digits = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const WChar c = i < text.size() ? text[i] : WChar('.');
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      value = value * 10 + std::uint32_t(c - '0');
      // Checked after each digit, so the sum cannot overflow; "65536" fails at its last digit.
      if (value > 0xFFFF) return false;
      digits = true;
    } else if (c == '.' || c == ',') {
      // Refuses an empty part, as in "1..2" or a trailing "1.", and a fifth part.
      if (!digits || count == 4) return false;
      parts[count++] = static_cast<std::uint16_t>(value);
      value = 0;
      digits = false;
    } else {
      return false;
    }
  }
  return count > 0;
}

std::vector<std::uint8_t> EncodeVersionInfo(const VersionInfo& info) {
  Bytes b;
  const auto none = [] {};
  const auto fixed = [&] {
    // The 13 DWORDs in order: signature, structure version, file version high and low, product
    // version high and low, flags mask, flags 0, OS, file type, then subtype and the two date
    // halves, all 0.
    for (std::uint32_t v : {kFixedSignature, kFixedStructVersion, High(info.fileVersion), Low(info.fileVersion),
                            High(info.productVersion), Low(info.productVersion), kFileFlagsMask, 0u, kFileOs,
                            info.fileType, 0u, 0u, 0u}) {
      Append32(b, v);
    }
  };
  const auto strings = [&] {
    Block(b, WS("StringFileInfo"), kText, 0, none, [&] {
      for (const VersionStringTable& table : info.tables) {
        // The key is the language in the high 16 bits and the code page in the low, as 8 hex
        // digits.
        Block(b, Hex(std::uint32_t(table.language) << 16 | table.codePage, 8), kText, 0, none, [&] {
          for (const auto& entry : table.strings) {
            // The value length counts characters with the terminating zero.
            Block(b, entry.first, kText, entry.second.size() + 1, [&] { AppendText(b, entry.second); }, none);
          }
        });
      }
    });
  };
  const auto translations = [&] {
    Block(b, WS("VarFileInfo"), kText, 0, none, [&] {
      // Binary value of 4 bytes per table, each table's language then code page, in the tables'
      // order.
      Block(b, WS("Translation"), kBinary, 4 * info.tables.size(),
            [&] {
              for (const VersionStringTable& table : info.tables) {
                Append16(b, table.language);
                Append16(b, table.codePage);
              }
            },
            none);
    });
  };
  // The root's value is the 52-byte fixed part; its children are StringFileInfo, then VarFileInfo.
  Block(b, WS("VS_VERSION_INFO"), kBinary, kFixedSize, fixed, [&] {
    strings();
    translations();
  });
  // Decoding the result rejects a block whose length Block left at 0; an empty vector is then
  // returned.
  VersionInfo check;
  std::string error;
  if (!DecodeVersionInfo(b.data(), b.size(), check, error)) b.clear();
  return b;
}

// Starts from a default VersionInfo so nothing of the caller's earlier value remains.
bool DecodeVersionInfo(const std::uint8_t* bytes, std::size_t size, VersionInfo& info, std::string& error) {
  info = VersionInfo();
  Reader reader(bytes, error);
  Node root;
  if (!reader.Read(0, size, root)) return false;
  if (!SameKey(root.key, "VS_VERSION_INFO")) return reader.Fail("the first block is not VS_VERSION_INFO", 0);
  // The value must hold the whole 52-byte fixed part and begin with its signature before any field
  // of it is read.
  if (root.valueLength < kFixedSize || root.children - root.value < kFixedSize ||
      Get32(reader.At(root.value)) != kFixedSignature) {
    return reader.Fail("no fixed file information", root.value);
  }
  const std::uint8_t* fixed = reader.At(root.value);
  // i / 2 picks the high or low DWORD and i % 2 its upper or lower half; fileVersion[0] is the
  // upper half of the DWORD at offset 8.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t file = Get32(fixed + 8 + 4 * (i / 2)), product = Get32(fixed + 16 + 4 * (i / 2));
    info.fileVersion[i] = std::uint16_t(i % 2 ? file : file >> 16);
    info.productVersion[i] = std::uint16_t(i % 2 ? product : product >> 16);
  }
  info.fileType = Get32(fixed + 36);
  std::vector<Node> sections, tables, strings;
  // Children with other keys are skipped; every StringFileInfo found adds its tables, in order.
  if (!reader.Children(root, sections)) return false;
  for (const Node& section : sections) {
    if (!SameKey(section.key, "StringFileInfo")) continue;
    if (!reader.Children(section, tables)) return false;
    for (const Node& table : tables) {
      std::uint32_t tag = 0;
      // Strings keep the order of their blocks, and duplicate names are all kept.
      if (!ParseHex(table.key, tag)) return reader.Fail("a string table's name is not 8 hexadecimal digits", table.start);
      VersionStringTable out;
      out.language = std::uint16_t(tag >> 16);
      out.codePage = std::uint16_t(tag);
      if (!reader.Children(table, strings)) return false;
      for (const Node& s : strings) out.strings.emplace_back(s.key, reader.Text(s));
      info.tables.push_back(std::move(out));
    }
  }
  for (const Node& section : sections) {
    if (!SameKey(section.key, "VarFileInfo")) continue;
    if (!reader.Children(section, strings)) return false;
    for (const Node& var : strings) {
      if (!SameKey(var.key, "Translation")) continue;
      // Pairs come from the Translation value, capped by its aligned end; a trailing piece shorter
      // than 4 bytes is ignored.
      const std::size_t end = std::min(var.children, var.value + std::size_t(var.valueLength));
      for (std::size_t p = var.value; p + 4 <= end; p += 4) {
        info.translations.emplace_back(Get16(reader.At(p)), Get16(reader.At(p + 2)));
      }
    }
  }
  return true;
}

// Returns the first entry of that name, compared exactly; a later duplicate is never found.
const WStr* FindVersionString(const VersionStringTable& table, WStrView name) {
  for (const auto& entry : table.strings) {
    if (entry.first == name) return &entry.second;
  }
  return nullptr;
}
