// Paths of the test files kept under tests/sysops/data, for native runs and
// for runs under Wine (where the host's root is drive Z:).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline std::string SysopsTestDataPath(const std::string& name) {
  const char* source = std::getenv("SETUP_SOURCE_DIR");
  std::string path = source ? source : ".";
  path += "/tests/sysops/data/" + name;
#ifdef _WIN32
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

inline std::vector<std::uint8_t> ReadSysopsTestFile(const std::string& name) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(SysopsTestDataPath(name).c_str(), "rb");
  if (!file) return bytes;
  std::uint8_t buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}
