// Arbitrary bytes as a program file: the header check, the resource tree
// (finding the package resource, listing every resource, embedding one),
// the certificate table and the signature in it, the version resources it
// carries; and the same bytes as an icon file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/icon_file.h"
#include "package/package_reader.h"
#include "package/pe_resources.h"
#include "package/pe_signature.h"
#include "package/version_resource.h"

namespace {
// Resources of more bytes than this are not embedded again: the copy would
// only measure the allocator.
constexpr std::uint64_t kEmbedLimit = 1 << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image(data, data + size);
  const bool program = LooksLikePeImage(image);

  std::string error;
  std::vector<std::uint8_t> package;
  const bool found = FindResourceData(image, kPackageResourceType, kPackageResourceId, package, error);
  std::vector<PeResource> resources;
  const bool listed = ListResources(image, resources, error);
  if ((found || listed) && !program) __builtin_trap();  // read a tree without headers
  if (found != (listed && [&] {
        for (const PeResource& r : resources) {
          if (r.type == kPackageResourceType && r.id == kPackageResourceId) return true;
        }
        return false;
      }())) {
    __builtin_trap();  // the two readers disagree
  }
  std::uint64_t total = 0;
  for (const PeResource& r : resources) {
    if (r.data.size() > size) __builtin_trap();  // data from beyond the file
    total += r.data.size();
  }
  if (found && package.size() > size) __builtin_trap();

  // A version resource read back is written again as the same tables.
  for (const PeResource& r : resources) {
    if (r.type != kVersionResourceType) continue;
    VersionInfo info, again;
    if (!DecodeVersionInfo(r.data.data(), r.data.size(), info, error)) continue;
    const std::vector<std::uint8_t> encoded = EncodeVersionInfo(info);
    if (encoded.empty()) continue;  // more than a version resource can hold
    if (!DecodeVersionInfo(encoded.data(), encoded.size(), again, error)) __builtin_trap();
    if (again.tables.size() != info.tables.size()) __builtin_trap();
    for (std::size_t i = 0; i < info.tables.size(); ++i) {
      if (again.tables[i].strings != info.tables[i].strings) __builtin_trap();
    }
  }
  std::vector<IconImage> icons;
  if (ParseIconFile(data, size, icons, error)) {
    for (const IconImage& icon : icons) {
      if (icon.data.empty() || icon.data.size() > size) __builtin_trap();
    }
  }

  std::uint32_t tableOffset = 0, tableSize = 0;
  if (CertificateTableAt(image, tableOffset, tableSize) != program) __builtin_trap();
  if (CertificateTableSize(image) != (program ? tableSize : 0)) __builtin_trap();
  PeSignature signature;
  const PeSignatureFault fault = ReadPeSignature(image, signature, error);
  if (fault == PeSignatureFault::kNone) {
    if (std::uint64_t(signature.tableOffset) + signature.tableSize != size) __builtin_trap();
    if (signature.signer.empty() || signature.signer.size() > signature.signatureSize) __builtin_trap();
    if (signature.sha256.size() != 64) __builtin_trap();
    for (char c : signature.subject) {
      if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();  // a subject that breaks its line
    }
  } else if (error.empty()) {
    __builtin_trap();
  }

  // Embedding a small resource keeps a tree it read and finds the new bytes.
  if (listed && total <= kEmbedLimit) {
    static const std::uint8_t kMark[] = {'m', 'a', 'r', 'k'};
    std::vector<std::uint8_t> out, back;
    EmbedReport report;
    if (EmbedResource(image, kPackageResourceType, kPackageResourceId, kMark, sizeof kMark, out, report, error)) {
      if (!FindResourceData(out, kPackageResourceType, kPackageResourceId, back, error)) __builtin_trap();
      if (back.size() != sizeof kMark || std::memcmp(back.data(), kMark, sizeof kMark) != 0) __builtin_trap();
    }
  }
  return 0;
}
