#include "context/requested_log.h"

#include <cwchar>
#include <string>

#include "sysops/platform.h"

namespace {

// A file name made from the product's name: letters and digits kept,
// everything a file name cannot hold (or a path could be made of) dropped.
WStr LogFileName(WStrView product) {
  WStr name;
  for (WChar c : product) {
    if (c < 0x20 || std::wcschr(L"<>:\"/\\|?*", c)) continue;
    name += c;
  }
  while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) name.pop_back();
  while (!name.empty() && (name.front() == L' ' || name.front() == L'.')) name.erase(0, 1);
  if (name.size() > 64) name.resize(64);
  return name;
}

}  // namespace

LogOpen RequestedLog::Open(const WStr& path, LogOwnerRule rule) {
  const LogOpen opened = OpenRunLogFile(path, rule);
  if (opened == LogOpen::kOpened) return opened;
  static const wchar_t* const kWhy[] = {L"", L"it cannot be made or opened", L"it is a link or leads elsewhere",
                                        L"it exists and its owner is neither SYSTEM nor Administrators"};
  refused_ = true;
  owed_ = LogChoice::kNone;
  HoldRunLog(false);
  failure_.Note({L"the log file ", path, L" cannot be used: ", kWhy[static_cast<int>(opened)]});
  return opened;
}

bool RequestedLog::OpenDefault(WStrView product, bool localSystem, LogOwnerRule rule) {
  // A run as SYSTEM never writes where its environment points; the Windows
  // folder's Temp is one administrators can read (SystemTemp is SYSTEM's alone).
  WStr folder = localSystem ? JoinParts({WindowsDirectory(), L"\\Temp\\"}) : WStr();
  wchar_t temp[MAX_PATH];
  const DWORD n = localSystem ? 0 : GetTempPathW(MAX_PATH, temp);
  if (n > 0 && n < MAX_PATH) folder.assign(temp, n);
  WStr name = LogFileName(product);
  if (name.empty()) {
    WStr program(FileNamePart(ProgramFilePath()));
    const std::size_t dot = program.rfind(L'.');
    name = LogFileName(dot == WStr::npos ? program : program.substr(0, dot));
  }
  if (name.empty()) name = L"Setup";
  const WStr stem = folder + name;
  const WStr path = JoinParts({stem, L".log"});
  if (folder.size() < 4 || path.size() >= MAX_PATH) return Open(WStr(), rule) == LogOpen::kOpened;
  // Held lines go to the file that opens; a refused default file leaves
  // them held for the file beside it.
  const LogOpen opened = OpenRunLogFile(path, rule);
  owed_ = LogChoice::kNone;  // one file per run
  if (opened == LogOpen::kOpened) return true;
  const WStr beside = JoinParts({stem, L"-", std::to_wstring(GetCurrentProcessId()), L".log"});
  if (Open(beside, rule) != LogOpen::kOpened) return false;
  LogParts({L"the log file ", path, L" is not used (a link, or not the administrators' own): this run writes ", beside});
  return true;
}
