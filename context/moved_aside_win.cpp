#include "context/moved_aside.h"

#include "base/codepage.h"
#include "base/run_log.h"
#include "sysops/files.h"

namespace {

WStr ErrorText(DWORD code) { return ToWide(ResultText(code), kCodePageUtf8); }

}  // namespace

bool MovedAside::Move(const WStr& from, const WStr& to) {
  if (moved() || from.empty() || to.empty() || to == from) return false;
  if (to.size() >= MAX_PATH) {
    LogLine(WStr(what_) + L" stays in place: " + ErrorText(ERROR_FILENAME_EXCED_RANGE));
    return false;
  }
  // Never across volumes (no copy): a copy of a running program would be
  // another file, and the original would still keep its folder.
  if (!MoveFileExW(from.c_str(), to.c_str(), 0)) {
    LogLine(WStr(what_) + L" stays in place: " + ErrorText(GetLastError()));
    return false;
  }
  from_ = from;
  at_ = to;
  LogLine(WStr(what_) + L" moved aside to " + to);
  return true;
}

void MovedAside::Restore() {
  if (!moved()) return;
  if (!MoveFileExW(at_.c_str(), from_.c_str(), 0)) {
    LogLine(WStr(what_) + L" could not be put back: " + ErrorText(GetLastError()));
    return;
  }
  LogLine(WStr(what_) + L" is back at " + from_);
  at_.clear();
}

void MovedAside::Delete() {
  if (!moved()) return;
  const Result removed = DeleteFileOrDefer(at_.c_str());
  LogLine(L"the moved file deleted: " + at_ + L": " + ErrorText(removed));
  at_.clear();
}
