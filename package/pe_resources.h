// Reading and writing the resources of a Windows program file (PE32 or
// PE32+) without Windows: the packer puts the package into the engine as
// resource type 256, identifier 170, and the tools read it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct EmbedReport {
  bool pe32Plus = false;          // a 64-bit image
  bool replaced = false;          // the image already had that resource
  bool signatureRemoved = false;  // an Authenticode signature was dropped
  bool newSection = false;        // the resources moved to a new last section
};

// Whether `image` starts like a program file ("MZ" and a "PE\0\0" header).
bool LooksLikePeImage(const std::vector<std::uint8_t>& image);

// Where a program file is written: its bytes front to back, then once more
// the few bytes of its checksum field, which depend on everything after it.
class ImageOutput {
 public:
  virtual ~ImageOutput() = default;
  virtual bool Write(const std::uint8_t* bytes, std::size_t size) = 0;
  virtual bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) = 0;
};

class VectorImageOutput : public ImageOutput {
 public:
  explicit VectorImageOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
  bool Write(const std::uint8_t* bytes, std::size_t size) override;
  bool Overwrite(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) override;

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Writes the resource's `size` bytes, front to back, through the output it
// is given.
using ResourceWriter = std::function<bool(ImageOutput& out)>;

// Writes to `out` a copy of `image` whose resources hold `size` bytes, which
// `writeData` writes in place, as the only language (neutral, 0) of type
// `type`, identifier `id`, with every other resource kept. Only the size
// shapes the layout, so the data streams from its source straight to its
// place in the output. The rebuilt resource directory replaces the old one
// in place when it is the image's last section and goes into a new last
// section otherwise; headers (image size, data sizes, resource directory)
// and the checksum are recomputed. A signature cannot survive the change
// and is removed. Fails when `writeData` fails or writes another number of
// bytes, or the output fails; on failure `error` says why (unless
// `writeData` failed: it says why itself).
bool EmbedResource(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id, std::uint64_t size,
                   const ResourceWriter& writeData, ImageOutput& out, EmbedReport& report, std::string& error);

// The same with the data in memory and the program file built in `out`.
bool EmbedResource(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id,
                   const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out, EmbedReport& report,
                   std::string& error);

// The size of the image's certificate table (where its Authenticode
// signatures are), 0 when it has none or is no program file.
std::uint32_t CertificateTableSize(const std::vector<std::uint8_t>& image);

// Where the certificate table lies: its file offset and size as the
// optional header gives them (not checked against the file). False when the
// image is no program file; a size of 0 means it has no table.
bool CertificateTableAt(const std::vector<std::uint8_t>& image, std::uint32_t& offset, std::uint32_t& size);

// Copies the data of resource `type`/`id` (the first language found).
bool FindResourceData(const std::vector<std::uint8_t>& image, std::uint32_t type, std::uint32_t id,
                      std::vector<std::uint8_t>& out, std::string& error);

// One resource of an image. Named types or identifiers have id 0xFFFFFFFF
// and their name in `typeName` / `name`.
struct PeResource {
  std::uint32_t type = 0, id = 0, language = 0, codePage = 0;
  std::u16string typeName, name;
  std::vector<std::uint8_t> data;
};

// Every resource of the image, in directory order.
bool ListResources(const std::vector<std::uint8_t>& image, std::vector<PeResource>& out, std::string& error);

// The resources of one type that take the place of all the image's
// resources of that type (named ones too). Each has its id, language, code
// page and data; `typeName` and `name` are not used.
struct ResourceTypeReplacement {
  std::uint32_t type = 0;
  std::vector<PeResource> resources;
};

// Builds in `out` a copy of `image` in which each replacement's resources
// are the only ones of its type, every other resource kept, the layout and
// headers made as EmbedResource makes them (a signature is removed). A
// replacement without resources removes the type. Fails, with `error`, as
// EmbedResource does, and for an empty resource or one id and language
// given twice.
bool ReplaceResourceTypes(const std::vector<std::uint8_t>& image,
                          const std::vector<ResourceTypeReplacement>& replacements, std::vector<std::uint8_t>& out,
                          EmbedReport& report, std::string& error);

// The checksum the PE optional header holds for these file bytes.
std::uint32_t PeChecksum(const std::vector<std::uint8_t>& file, std::size_t checksumOffset);
