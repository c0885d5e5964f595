#include "context/package_extraction.h"

#include <utility>

#include "base/codepage.h"
#include "base/run_log.h"

PackageExtraction::~PackageExtraction() {
  Stop();
  Wait();
}

void PackageExtraction::Start(const std::uint8_t* bytes, std::size_t size, PackageEntryList entries, WStr targetDir) {
  Wait();
  stop_.store(false);
  ok_ = true;
  fault_ = PackageFault();
  bytes_ = bytes;
  size_ = size;
  entries_ = std::move(entries);
  targetDir_ = std::move(targetDir);
  thread_.reset(CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr));
  if (!thread_) Extract();
}

DWORD WINAPI PackageExtraction::ThreadMain(void* self) {
  static_cast<PackageExtraction*>(self)->Extract();
  return 0;
}

void PackageExtraction::Extract() {
  PackageReader reader;
  reader.Attach(bytes_, size_);
  ok_ = reader.ExtractAll(entries_, targetDir_, &stop_);
  fault_ = reader.LastFault();
  std::uint64_t bytes = 0;
  for (const PackageEntry& entry : entries_) bytes += entry.IsDirectory() ? 0 : entry.size;
  if (ok_) {
    LogLine("preparation: package extracted, " + std::to_string(entries_.size()) + " more entries, " +
            std::to_string(bytes) + " bytes");
  } else if (fault_.stopped) {
    LogLine("preparation: package extraction stopped");
  } else {
    LogLine("preparation: package extraction failed: " + fault_.what);
  }
}

bool PackageExtraction::Wait() {
  if (thread_) {
    WaitForSingleObject(thread_.get(), INFINITE);
    thread_.reset();
  }
  return ok_;
}
