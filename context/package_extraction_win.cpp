#include "context/package_extraction.h"

#include <iterator>
#include <utility>

#include "base/codepage.h"
#include "base/run_log.h"
#include "package/package_checksum.h"

namespace {

// Waits for the thread, when there is one, and lets its handle go.
void Join(UniqueKernelHandle& thread) {
  if (!thread) return;
  WaitForSingleObject(thread.get(), INFINITE);
  thread.reset();
}

}  // namespace

PackageExtraction::~PackageExtraction() {
  Stop();
  Wait();
}

void PackageExtraction::StartCheck(const std::uint8_t* bytes, std::size_t size, const std::uint8_t* checksum,
                                   std::size_t checksumSize) {
  Join(checkThread_);
  damaged_.store(false);
  damage_.clear();
  checkBytes_ = bytes;
  checkSize_ = size;
  checksum_ = checksum;
  checksumSize_ = checksumSize;
  checkLog_.store(0);
  checkThread_.reset(CreateThread(nullptr, 0, CheckMain, this, 0, nullptr));
  if (!checkThread_) Check();
}

void PackageExtraction::Start(const std::uint8_t* bytes, std::size_t size, PackageEntryList entries,
                              WStr targetDir) {
  Join(thread_);
  // Cleared, then set again when the comparison has found damage already
  // (it marks the damage before it stops the extraction).
  stop_.store(false);
  if (damaged_.load()) stop_.store(true);
  ok_ = true;
  fault_ = PackageFault();
  bytes_ = bytes;
  size_ = size;
  entries_ = std::move(entries);
  targetDir_ = std::move(targetDir);
  thread_.reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
  if (!thread_) Extract();
}

DWORD WINAPI PackageExtraction::CheckMain(void* self) {
  static_cast<PackageExtraction*>(self)->Check();
  return 0;
}

void PackageExtraction::Stop() {
  // The common flag first: a run that starts after this sees it.
  stop_.store(true);
  for (Writer& writer : writers_) writer.stop.store(true);
}

void PackageExtraction::Check() {
  // damage_ is read only after this thread has ended, or by the logging
  // side after the exchange below.
  if (CheckPackageChecksum(checkBytes_, checkSize_, checksum_, checksumSize_, &damage_) ==
      PackageChecksumVerdict::kDamaged) {
    damaged_.store(true);
    Stop();
  }
  if (checkLog_.exchange(1) == 2) LogCheck();
}

void PackageExtraction::LogCheckWhenDone() {
  if (checkLog_.exchange(2) == 1) LogCheck();
}

void PackageExtraction::LogCheck() {
  if (damaged_.load())
    LogParts({"preparation: the package does not match its checksum: ", damage_});
  else
    LogLine("preparation: package checksum verified");
}

DWORD WINAPI PackageExtraction::ThreadMain(void* self) {
  static_cast<PackageExtraction*>(self)->Extract();
  return 0;
}

DWORD WINAPI PackageExtraction::WriterMain(void* writer) {
  Writer& run = *static_cast<Writer*>(writer);
  run.owner->Write(run);
  return 0;
}

void PackageExtraction::Write(Writer& writer) {
  PackageReader reader;
  reader.Attach(bytes_, size_);
  writer.ok = reader.ExtractRange(entries_.data() + writer.first, entries_.data() + writer.last, targetDir_,
                                  &writer.stop);
  writer.fault = reader.LastFault();
  // A run that fails ends the later runs before their next entry: the
  // extraction has failed. The earlier ones go on, as a failure of theirs
  // comes first in the list's order and is the one to report.
  if (!writer.ok) {
    for (Writer* later = &writer + 1; later != std::end(writers_); ++later) later->stop.store(true);
  }
}

// Writes the first run here and each later one on a thread of its own (or
// here too, after the first, when no thread can be started), then reports
// the fault of the earliest run that failed of itself rather than stopped:
// the fault writing the entries one after another would have met.
void PackageExtraction::Extract() {
  const std::vector<std::size_t> cuts = PackageEntryRuns(entries_, kPackageWriters);
  for (std::size_t i = 0; i < kPackageWriters; ++i) {
    Writer& writer = writers_[i];
    writer.owner = this;
    writer.first = cuts[i];
    writer.last = cuts[i + 1];
    writer.ok = true;
    writer.fault = PackageFault();
    // Cleared, then set again when a stop came first (Stop sets the common
    // flag before the runs' own).
    writer.stop.store(false);
    if (stop_.load()) writer.stop.store(true);
  }
  for (std::size_t i = 1; i < kPackageWriters; ++i) {
    writers_[i].thread.reset(CreateThread(nullptr, 0, WriterMain, &writers_[i], 0, nullptr));
  }
  ok_ = true;
  for (Writer& writer : writers_) {
    if (writer.thread) {
      Join(writer.thread);
    } else {
      Write(writer);
    }
    if (!writer.ok && (ok_ || (fault_.stopped && !writer.fault.stopped))) fault_ = writer.fault;
    ok_ = ok_ && writer.ok;
  }
  std::uint64_t bytes = 0;
  for (const PackageEntry& entry : entries_) bytes += entry.IsDirectory() ? 0 : entry.size;
  if (ok_) {
    LogParts({"preparation: package extracted, ", std::to_string(entries_.size()), " more entries, ",
              std::to_string(bytes), " bytes"});
  } else if (fault_.stopped) {
    LogLine("preparation: package extraction stopped");
  } else {
    LogParts({"preparation: package extraction failed: ", fault_.what});
  }
}

bool PackageExtraction::WaitForCheck() {
  Join(checkThread_);
  return damaged_.load();
}

bool PackageExtraction::Wait() {
  Join(checkThread_);
  Join(thread_);
  return ok_ && !damaged_.load();
}
