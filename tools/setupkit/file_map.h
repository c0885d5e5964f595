// Read-only view of a whole file: mapped where the system allows, so a
// large package is not copied before extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class FileMap {
 public:
  FileMap() = default;
  FileMap(const FileMap&) = delete;
  FileMap& operator=(const FileMap&) = delete;
  ~FileMap();

  // Opens the file named in UTF-8; false (with `error`) when it cannot.
  bool Open(const std::string& name, std::string& error);
  const std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  void* mapping_ = nullptr;        // the system's view, when mapped
  std::unique_ptr<std::uint8_t[]> copy_;  // otherwise the bytes read
};
