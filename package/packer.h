// The packer: turns a product folder (PackageFiles/SetupScript.xml and
// whatever else belongs at the package root) into package bytes the engine
// reads. Regions are written front to back, so the output streams into any
// sink; every name and size is checked before the first byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/platform.h"
#include "package/pe_resources.h"

// Names are stored in the ANSI code page of the machines that will run the
// installer; unless told otherwise the packer assumes Simplified Chinese
// Windows (936, GBK).
constexpr std::uint32_t kPackDefaultCodePage = 936;
// The engine extracts below a work folder in the temporary folder, such as
// C:\Users\<name>\AppData\Local\Temp\TessaV2Package_0123ABCD\ (about 65
// characters, more for long user names). Entry paths longer than this leave
// less than 80 characters for that folder and earn a warning.
constexpr std::size_t kPackWarnPathLength = 180;

// Where the packer sends bytes.
class PackageSink {
 public:
  virtual ~PackageSink() = default;
  virtual bool Write(const std::uint8_t* bytes, std::size_t size) = 0;
};

class VectorSink : public PackageSink {
 public:
  bool Write(const std::uint8_t* bytes, std::size_t size) override {
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return true;
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// One item of the tree to pack. A file's bytes come from `contents` unless
// `source` names a file on disk of `size` bytes.
struct PackNode {
  std::string name;  // stored bytes, already in the target code page
  bool directory = false;
  int storedType = -1;  // the type byte to store; -1: 0x80 or 0x00
  std::vector<std::uint8_t> contents;
  std::filesystem::path source;
  std::uint64_t size = 0;
  std::vector<PackNode> children;
};

struct PackOptions {
  std::uint32_t codePage = kPackDefaultCodePage;
};

struct PackReport {
  std::vector<std::string> warnings;  // one line each
  std::string error;                  // why packing failed: "<file>: <reason>"
  std::uint64_t files = 0;
  std::uint64_t directories = 0;
  std::uint64_t bytes = 0;
};

// Checks one name for the package and gives its stored bytes: a name the
// reader accepts and Windows can create, that the code page holds exactly
// in fewer than 260 bytes without a backslash byte, and for a file with a
// full stop. On failure `why` says what is wrong.
bool EncodePackName(WStrView name, bool directory, std::uint32_t codePage, std::string& stored, std::string& why);

// Writes the package of the top-level items `top`. Fails when the sink
// fails, a source file cannot be read in full, or the package would not fit
// 32-bit offsets.
bool WritePackageTree(const std::vector<PackNode>& top, PackageSink& sink, std::string* error);

// The number of bytes WritePackageTree writes for `top` (files from disk at
// the sizes they were listed with).
std::uint64_t PackageSize(const std::vector<PackNode>& top);

// Writes to `out` a copy of the program `engine` carrying the package of
// `top` as resource type 256, identifier 170 (see EmbedResource), the
// package streamed from the files straight into its place. On failure
// `error` says why.
bool WriteInstaller(const std::vector<PackNode>& top, const std::vector<std::uint8_t>& engine, ImageOutput& out,
                    EmbedReport& report, std::string& error);

// Reads a product folder into a tree, checking everything the engine needs
// to extract it: a PackageFiles/SetupScript.xml, file names with a full
// stop, names the code page can hold in fewer than 260 bytes that are valid
// Windows names, distinct names in every folder regardless of letter case,
// no name in a folder that may be the short name of another
// (ShortNameTwins), nesting within the reader's limit, sizes within 32 bits.
bool ScanProductFolder(const std::filesystem::path& productDir, const PackOptions& options, std::vector<PackNode>& top,
                       PackReport& report);

// ScanProductFolder, then WritePackageTree.
bool PackProductFolder(const std::filesystem::path& productDir, const PackOptions& options, PackageSink& sink,
                       PackReport& report);
