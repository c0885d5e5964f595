// Helpers for the package tests: trees to pack, hand-made package bytes,
// scratch folders in a temporary folder the test program deletes at exit.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/packer.h"
#include "package/package_reader.h"

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline PackNode File(const std::string& name, Bytes contents) {
  PackNode n;
  n.name = name;
  n.contents = std::move(contents);
  return n;
}

inline PackNode Dir(const std::string& name, std::vector<PackNode> children = {}) {
  PackNode n;
  n.name = name;
  n.directory = true;
  n.children = std::move(children);
  return n;
}

inline Bytes Pack(const std::vector<PackNode>& top) {
  VectorSink sink;
  std::string error;
  EXPECT_TRUE(WritePackageTree(top, sink, &error)) << error;
  return sink.Bytes();
}

inline Bytes Pattern(std::size_t size, std::uint8_t seed = 1) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = std::uint8_t(seed + i * 7 + (i >> 8));
  return b;
}

// Package bytes written field by field, for layouts the packer never makes.
struct RawPackage {
  Bytes b;
  RawPackage& Data(const Bytes& d) {
    b.insert(b.end(), d.begin(), d.end());
    return *this;
  }
  RawPackage& U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    return *this;
  }
  RawPackage& Entry(std::uint32_t offset, std::uint32_t size, std::uint8_t type, const std::string& name) {
    U32(offset).U32(size);
    b.push_back(type);
    return Data(Text(name)).U32(static_cast<std::uint32_t>(name.size()));
  }
  RawPackage& List(std::uint32_t base, std::uint32_t count) { return U32(base).U32(count); }
  RawPackage& Trailer() { return Data(Text(kPackageTrailer)).U32(kPackageTrailerLength); }
};

// The test program's own temporary folder, made on first use and deleted
// with everything in it when the program ends.
class ScratchRoot {
 public:
  static const fs::path& Path() {
    static ScratchRoot root;
    return root.path_;
  }

 private:
  ScratchRoot() {
    const std::string run = "package_tests_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    path_ = fs::temp_directory_path() / run;
    fs::create_directories(path_);
  }
  ~ScratchRoot() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path path_;
};

// A fresh, empty folder in the temporary folder (whose path has no full
// stop, so extraction's folder rule behaves as on a work folder).
inline fs::path Scratch(const std::string& name) {
  const fs::path dir = ScratchRoot::Path() / ("scratch_" + name);
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

// The folder as the target directory argument: ends with a separator.
inline WStr TargetOf(const fs::path& dir) {
  const std::u16string text = dir.u16string();
  return WStr(text.begin(), text.end()) + WChar(fs::path::preferred_separator);
}

inline Bytes ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& file, const Bytes& data) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
