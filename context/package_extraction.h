// The package's extraction on a thread of its own: the wizard shows as soon
// as the script and the logo are out, and the rest of the package is
// written while the welcome page is read. The run waits for it before its
// first action; Cancel, or the end of the run, stops it before its next
// entry. The entries are written in kPackageWriters runs of about equal
// cost (PackageEntryRuns), each on a thread of its own: a file's
// creation costs the system more than its bytes, and the runs overlap those
// costs. On one more thread, started as soon as the package is found (the
// run then has other work for one core only), the package's bytes are
// compared with their checksum; a mismatch stops the extraction, or keeps
// a later one from writing anything, and fails the wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform.h"
#include "base/win_handle.h"
#include "package/package_reader.h"

// Threads that write the package's files at once.
constexpr std::size_t kPackageWriters = 2;

class PackageExtraction {
 public:
  PackageExtraction() = default;
  PackageExtraction(const PackageExtraction&) = delete;
  PackageExtraction& operator=(const PackageExtraction&) = delete;
  // Stops the extraction and waits for its thread.
  ~PackageExtraction();

  // Starts comparing the whole package `bytes` with its checksum resource
  // `checksum` on a thread of its own (both stay valid until Wait has
  // returned). When no thread can be started it is done here and now. An
  // earlier comparison of this object is waited for first.
  void StartCheck(const std::uint8_t* bytes, std::size_t size, const std::uint8_t* checksum,
                  std::size_t checksumSize);
  // Starts writing `entries` of the package `bytes` (which stay valid until
  // Wait has returned) below `targetDir`, on a thread of its own; when no
  // thread can be started that work is done here and now. An earlier
  // extraction of this object is waited for first. When the comparison has
  // found damage, or finds it later, the extraction stops before its next
  // entry.
  void Start(const std::uint8_t* bytes, std::size_t size, PackageEntryList entries, WStr targetDir);
  // The comparison's verdict goes to the run log once the caller has set
  // the log up: here when the comparison has ended, else from its thread
  // as it ends (a comparison started first in the run may end before).
  void LogCheckWhenDone();
  // Waits for the comparison alone; true when it found damage (damage()
  // says what).
  bool WaitForCheck();
  // Asks the extraction to end before its next entry; Wait then fails.
  void Stop();
  // Waits until the extraction and the comparison have ended; true when
  // every entry was written and the package matches its checksum. Asked
  // again, the same answer. True when nothing was started.
  // StartCheck, Start and Wait belong to one thread at a time (the run's);
  // Stop may come from any.
  bool Wait();
  // Why Wait failed.
  const PackageFault& fault() const { return fault_; }
  // Whether Wait failed because the package does not match its checksum,
  // and what differs.
  bool damaged() const { return damaged_.load(); }
  const std::string& damage() const { return damage_; }

 private:
  // One run of entries, what stops it and what writing it came to.
  struct Writer {
    PackageExtraction* owner = nullptr;
    std::size_t first = 0, last = 0;
    std::atomic<bool> stop{false};  // by Stop, or by a failure in an earlier run
    UniqueKernelHandle thread;
    bool ok = true;
    PackageFault fault;
  };
  static DWORD WINAPI ThreadMain(void* self);
  static DWORD WINAPI WriterMain(void* writer);
  static DWORD WINAPI CheckMain(void* self);
  void Extract();
  void Write(Writer& writer);
  void Check();
  void LogCheck();

  const std::uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  PackageEntryList entries_;
  WStr targetDir_;
  std::atomic<bool> stop_{false};  // asked for by Stop; each run has its own flag too
  // What the comparison reads: apart from the extraction's, which may
  // start while it runs.
  const std::uint8_t* checkBytes_ = nullptr;
  std::size_t checkSize_ = 0;
  const std::uint8_t* checksum_ = nullptr;
  std::size_t checksumSize_ = 0;
  UniqueKernelHandle thread_;
  Writer writers_[kPackageWriters];  // the first runs on thread_, each later one on its own
  UniqueKernelHandle checkThread_;
  bool ok_ = true;
  PackageFault fault_;
  std::atomic<bool> damaged_{false};  // set by the comparison's thread before it stops the extraction
  std::string damage_;
  std::atomic<int> checkLog_{0};  // 1 once the comparison has ended, 2 once the log is set up; the second logs
};
