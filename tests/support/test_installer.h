// Test installers for the Wine tests: a copy of an engine program carrying a
// package made by the packer as resource 256/170, written where a test wants
// it, and the processes that run them.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/platform.h"
#include "package/package_checksum.h"
#include "package/packer.h"
#include "package/pe_resources.h"

namespace testinstaller {

inline std::filesystem::path BinFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

inline std::filesystem::path TempFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::filesystem::path(std::wstring(path, n));
}

// The Windows folder's Temp, where an elevated run makes its folders.
inline std::filesystem::path ElevatedTempFolder() {
  wchar_t windows[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  return std::filesystem::path(std::wstring(windows, n)) / L"Temp\\";
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Files of the package by path below its root ("PackageFiles\\SetupScript.xml").
using PackageFiles = std::vector<std::pair<std::string, std::string>>;

inline void AddFile(std::vector<PackNode>& level, const std::string& path, const std::string& contents) {
  const std::size_t slash = path.find('\\');
  const std::string head = path.substr(0, slash);
  if (slash == std::string::npos) {
    PackNode file;
    file.name = head;
    file.contents.assign(contents.begin(), contents.end());
    level.push_back(std::move(file));
    return;
  }
  for (PackNode& node : level) {
    if (node.directory && node.name == head) return AddFile(node.children, path.substr(slash + 1), contents);
  }
  PackNode folder;
  folder.name = head;
  folder.directory = true;
  AddFile(folder.children, path.substr(slash + 1), contents);
  level.push_back(std::move(folder));
}

// The package of `files`, as the packer writes it.
inline std::vector<std::uint8_t> PackageBytes(const PackageFiles& files) {
  std::vector<PackNode> top;
  for (const auto& [path, contents] : files) AddFile(top, path, contents);
  VectorSink sink;
  std::string error;
  EXPECT_TRUE(WritePackageTree(top, sink, &error)) << error;
  return sink.Bytes();
}

// How MakeInstaller writes the package's checksum.
enum class Checksum { kAsPacked, kNone };

// Writes `engine` with the package of `files` (none: no package) to `out`,
// with the package's checksum as the packer writes it, or without one as
// installers were packed before they carried it.
inline void MakeInstaller(const std::filesystem::path& engine, const PackageFiles& files,
                          const std::filesystem::path& out, Checksum checksum = Checksum::kAsPacked) {
  std::vector<std::uint8_t> image = ReadBytes(engine);
  ASSERT_FALSE(image.empty()) << engine;
  if (!files.empty()) {
    const std::vector<std::uint8_t> package = PackageBytes(files);
    std::string error;
    std::vector<std::uint8_t> embedded;
    EmbedReport report;
    if (checksum == Checksum::kAsPacked) {
      const PackageChecksumBytes bytes = EncodePackageChecksum(static_cast<std::uint32_t>(package.size()),
                                                               PackageDigest(package.data(), package.size()));
      ASSERT_TRUE(EmbedResource(image, 256, kPackageChecksumId, bytes.data(), bytes.size(), embedded, report, error))
          << error;
      image.swap(embedded);
    }
    ASSERT_TRUE(EmbedResource(image, 256, 170, package.data(), package.size(), embedded, report, error)) << error;
    image.swap(embedded);
  }
  std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

// Changes one byte of the installer `exe`: the first of `text` in it.
inline void DamageInstaller(const std::filesystem::path& exe, const std::string& text) {
  std::vector<std::uint8_t> image = ReadBytes(exe);
  const auto at = std::search(image.begin(), image.end(), text.begin(), text.end());
  ASSERT_NE(at, image.end()) << text;
  *at ^= 0x20;
  std::ofstream(exe, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
}

// A started program; the destructor makes sure it has ended.
class Process {
 public:
  Process(const std::filesystem::path& exe, const std::wstring& args) {
    std::wstring command = L"\"" + exe.wstring() + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (!CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_))
      pi_ = {};
  }
  ~Process() {
    if (pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
    if (pi_.hProcess) CloseHandle(pi_.hProcess);
    if (pi_.hThread) CloseHandle(pi_.hThread);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pi_.hProcess != nullptr; }
  DWORD id() const { return pi_.dwProcessId; }
  // The exit code, or 259 (STILL_ACTIVE) when it did not end in time.
  DWORD Wait(DWORD ms) const {
    if (!pi_.hProcess) return 999;
    WaitForSingleObject(pi_.hProcess, ms);
    DWORD code = 998;
    GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }

 private:
  PROCESS_INFORMATION pi_{};
};

}  // namespace testinstaller
