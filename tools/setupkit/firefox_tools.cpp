/*
 * Finds the files a product's tool folder lacks: the two tools, the libraries loaded by name at
 * run time, and every library these import in turn, unless the system supplies it. Imports come
 * from a small PE reader that follows the import directory through the section table. Each read is
 * bounds-checked, so a truncated or foreign file yields fewer names rather than a read past the
 * end. JoinedNames formats the result for a message.
 */
#include "tools/setupkit/firefox_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <system_error>

#include "base/codepage.h"
#include "browser/firefox_files.h"
#include "tools/setupkit/script_reading.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes of 0x80 and above from reaching tolower as negative
  // values.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// NSS starts its soft token, which loads its crypto library, by name at
// run time: no import table names them.
const char* const kLoadedAtRunTime[] = {"softokn3.dll", "freebl3.dll"};

// Libraries every supported Windows has: the step's folder need not hold them.
const char* const kSystemLibraries[] = {
    "kernel32.dll", "user32.dll",  "advapi32.dll", "gdi32.dll",    "shell32.dll",  "ole32.dll",   "oleaut32.dll",
    "ws2_32.dll",   "wsock32.dll", "msvcrt.dll",   "ntdll.dll",    "crypt32.dll",  "secur32.dll", "userenv.dll",
    "winmm.dll",    "shlwapi.dll", "version.dll",  "rpcrt4.dll",   "bcrypt.dll",   "ncrypt.dll",  "dbghelp.dll",
    "psapi.dll",    "mswsock.dll", "iphlpapi.dll", "comdlg32.dll", "comctl32.dll", "ucrtbase.dll"};

bool IsSystemLibrary(const std::string& lower) {
  // Names starting with api-ms- or ext-ms- are API sets that the loader resolves itself, so no
  // file of that name is needed.
  if (lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0) return true;
  return std::find(std::begin(kSystemLibraries), std::end(kSystemLibraries), lower) != std::end(kSystemLibraries);
}

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  // Reads little-endian. An offset past the end reads as 0, which callers take as absent or as the
  // end of a walk.
  if (at + 4 > bytes.size()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}
std::uint32_t Read16(const std::string& bytes, std::size_t at) {
  if (at + 2 > bytes.size()) return 0;
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// The names of the libraries a PE image imports (lower case); none for a
// file that is no PE image.
std::vector<std::string> ImportedLibraries(const std::string& bytes) {
  std::vector<std::string> names;
  if (bytes.size() < 0x40 || bytes.compare(0, 2, "MZ") != 0) return names;
  const std::size_t pe = Read32(bytes, 0x3C);
  if (pe + 24 > bytes.size() || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) return names;
  const std::size_t sections = Read16(bytes, pe + 6), optionalSize = Read16(bytes, pe + 20);
  const std::size_t optional = pe + 24;
  const std::uint32_t magic = Read16(bytes, optional);
  // Data directories begin 96 bytes into a PE32 optional header and 112 bytes into a PE32+ one.
  // The import table is the second 8-byte entry, so PE32+ gives optional + 120.
  const std::size_t directory = optional + (magic == 0x20B ? 112 : 96) + 8;  // the import table's entry
  if (magic != 0x10B && magic != 0x20B) return names;
  const std::uint32_t importRva = Read32(bytes, directory);
  const std::size_t table = optional + optionalSize;
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (std::size_t s = 0; s < sections; ++s) {
      // Section headers are 40 bytes, with VirtualSize at 8, VirtualAddress at 12 and
      // PointerToRawData at 20. An RVA that lies in no section maps to 0.
      const std::size_t header = table + s * 40;
      const std::uint32_t size = Read32(bytes, header + 8), address = Read32(bytes, header + 12),
                          raw = Read32(bytes, header + 20);
      if (rva >= address && rva < address + size) return raw + (rva - address);
    }
    return 0;
  };
  std::size_t entry = importRva ? offsetOf(importRva) : 0;
  // Import descriptors are 20 bytes, with the name's RVA at offset 12. A zero name ends the table,
  // and a cap of 256 entries bounds a malformed one.
  for (; entry && entry + 20 <= bytes.size() && names.size() < 256; entry += 20) {
    const std::uint32_t nameRva = Read32(bytes, entry + 12);
    if (!nameRva) break;
    const std::size_t at = offsetOf(nameRva);
    if (!at || at >= bytes.size()) break;
    // A name with no terminating zero runs to the end of the bytes.
    names.push_back(Lower(bytes.substr(at, bytes.find('\0', at) - at)));
  }
  return names;
}

}  // namespace

std::vector<std::string> MissingFirefoxFiles(const fs::path& product) {
  std::string folder = kFirefoxToolFolder;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const fs::path tools = product / fs::u8path(folder);
  std::error_code ec;
  if (!fs::is_directory(tools, ec)) return {};
  std::map<std::string, fs::path> present;  // lower-case name -> file
  // A listing error ends the walk quietly, and the files seen so far count as present.
  for (fs::directory_iterator it(tools, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) present[Lower(it->path().filename().u8string())] = it->path();
  std::vector<std::string> needed{FromWide(kNssToolName), FromWide(kSpawnToolName)};
  needed.insert(needed.end(), std::begin(kLoadedAtRunTime), std::end(kLoadedAtRunTime));
  std::vector<std::string> missing;
  std::set<std::string> seen;
  // needed grows inside this loop, so it is indexed rather than iterated: the imports of each file
  // found are checked in turn, breadth first.
  for (std::size_t i = 0; i < needed.size(); ++i) {
    const std::string lower = Lower(needed[i]);
    // seen compares in lower case, so a library that several files import is checked only once.
    if (!seen.insert(lower).second) continue;
    const auto it = present.find(lower);
    if (it == present.end()) {
      // The name is reported as the tables or the importing file spell it.
      missing.push_back(needed[i]);
      continue;
    }
    std::string bytes;
    // A file that cannot be read still counts as present; only its imports go unchecked.
    if (!ReadBytes(it->second, bytes)) continue;
    for (const std::string& library : ImportedLibraries(bytes))
      if (!IsSystemLibrary(library)) needed.push_back(library);
  }
  return missing;
}

std::string JoinedNames(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}
