// Windows: an embedded program finds its package resource and reads it
// back byte for byte.
#include <gtest/gtest.h>

#include "base/platform.h"
#include "package/package_resource.h"
#include "package/pe_resources.h"
#include "tests/package/package_test_util.h"

namespace {
// Starts the program with the output path as its only argument, waits up to 60 seconds and returns
// its exit code, or 0xFFFFFFFF when it cannot start.
DWORD RunProbe(const fs::path& exe, const fs::path& out) {
  // Both paths are quoted so folders with blanks stay one argument; CreateProcessW needs this as a
  // writable buffer.
  std::wstring command = L"\"" + exe.wstring() + L"\" \"" + out.wstring() + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe.wstring().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    return 0xFFFFFFFF;
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(LoadPackageResource, NullOutsOrNoResourceGiveFalse) {
  const std::uint8_t* bytes = nullptr;
  std::uint32_t size = 0;
  EXPECT_FALSE(LoadPackageResource(170, nullptr, &size));
  EXPECT_FALSE(LoadPackageResource(170, &bytes, nullptr));
  // Valid outputs still fail, as this test program carries no resource 170.
  EXPECT_FALSE(LoadPackageResource(170, &bytes, &size));  // this program has none
}

TEST(LoadPackageResource, EmbeddedProgramReadsItsPackageBack) {
  const fs::path work = Scratch("resource_probe");
  const Bytes probe = ReadAll(PROBE_EXE);
  ASSERT_FALSE(probe.empty());
  // The probe without an embedded package exits with 1.
  EXPECT_EQ(RunProbe(PROBE_EXE, work / "none.bin"), 1u);
  for (std::size_t size : {std::size_t(1), std::size_t(4097), std::size_t(3 << 20)}) {
    // The seed is the size cut to a byte: 4097 gives 1, and 3 << 20 gives 0.
    const Bytes package = Pattern(size, std::uint8_t(size));
    Bytes embedded;
    EmbedReport report;
    std::string error;
    // Embeds the package into a copy of the probe as type 256, id 170.
    ASSERT_TRUE(EmbedResource(probe, 256, 170, package.data(), package.size(), embedded, report, error)) << error;
    EXPECT_EQ(report.pe32Plus, sizeof(void*) == 8);  // the probe is built like this program
    WriteAll(work / "probe_embedded.exe", embedded);
    ASSERT_EQ(RunProbe(work / "probe_embedded.exe", work / "read.bin"), 0u) << size;
    EXPECT_EQ(ReadAll(work / "read.bin"), package) << size;
  }
}
}  // namespace
