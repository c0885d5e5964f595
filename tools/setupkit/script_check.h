// The authoring checks of a product folder: the script is loaded and
// expanded with the engine's own code (script/, actions/) for each target
// the product supports (tools/setupkit/script_reading.h), and every finding
// names its file and position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/setupkit/script_reading.h"

struct Diagnostic {
  std::string file;  // relative to the product folder, with "/"
  int line = 0;      // 0: the file as a whole
  int column = 0;
  bool error = true;
  std::string text;
};
// "FILE:LINE:COLUMN: error: text" (without line and column when unknown).
std::string FormatDiagnostic(const Diagnostic& d);

struct CheckOptions {
  // The ANSI code page the package stores names in (setupkit --codepage).
  std::uint32_t codePage = 936;
};

// Every finding for the product folder `product`, sorted by file and
// position; a finding seen only for some targets names them.
std::vector<Diagnostic> CheckProduct(const std::filesystem::path& product, const CheckOptions& options);
