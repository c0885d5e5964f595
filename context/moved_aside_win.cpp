#include "context/moved_aside.h"

#include <vector>

#include "base/codepage.h"
#include "base/run_log.h"
#include "base/win_handle.h"
#include "sysops/files.h"

namespace {

constexpr wchar_t kOriginSuffix[] = L".origin";
constexpr std::size_t kOriginSuffixLength = sizeof kOriginSuffix / sizeof kOriginSuffix[0] - 1;

WStr NamePart(const WStr& path) {
  const std::size_t slash = path.find_last_of(L'\\');
  return slash == WStr::npos ? path : path.substr(slash + 1);
}

// Writes the record: a new file (never one somebody made first) holding
// the original path in UTF-16.
bool WriteOrigin(const WStr& record, const WStr& from) {
  UniqueKernelHandle file(CreateFileW(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  const DWORD bytes = static_cast<DWORD>(from.size() * sizeof(wchar_t));
  DWORD written = 0;
  if (WriteFile(file.get(), from.data(), bytes, &written, nullptr) && written == bytes) return true;
  file.reset();
  DeleteFileW(record.c_str());
  return false;
}

// The original path a record holds: a drive path of fewer than 260
// characters ending in the moved file's name; empty otherwise.
WStr ReadOrigin(const WStr& record, const WStr& movedName) {
  UniqueKernelHandle file(CreateFileW(record.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return {};
  wchar_t text[MAX_PATH] = {};
  DWORD read = 0;
  if (!ReadFile(file.get(), text, sizeof text - sizeof(wchar_t), &read, nullptr) || read % sizeof(wchar_t) != 0)
    return {};
  const WStr origin(text, read / sizeof(wchar_t));
  if (origin.size() < 4 || origin.size() >= MAX_PATH - 1 || origin[1] != L':' || origin[2] != L'\\' ||
      origin.find(L'\0') != WStr::npos || _wcsicmp(NamePart(origin).c_str(), movedName.c_str()) != 0)
    return {};
  return origin;
}

}  // namespace

WStr OriginRecordPath(const WStr& movedFile) { return movedFile + kOriginSuffix; }

bool MovedAside::Move(const WStr& from, const WStr& to) {
  if (moved() || from.empty() || to.empty() || to == from) return false;
  const WStr record = OriginRecordPath(to);
  if (record.size() >= MAX_PATH) {
    LogParts({what_, L" stays in place"}, ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // The record first: a run killed right after the move still says where
  // the file belongs.
  if (!WriteOrigin(record, from)) {
    LogParts({what_, L" stays in place: no record of its place"}, GetLastError());
    return false;
  }
  // Never across volumes (no copy): a copy of a running program would be
  // another file, and the original would still keep its folder.
  if (const Result moved = file_.Move(from, to); moved != kOk) {
    DeleteFileW(record.c_str());
    LogParts({what_, L" stays in place"}, moved);
    return false;
  }
  LogParts({what_, L" moved aside to ", to});
  return true;
}

void MovedAside::Restore() {
  if (!moved() || stranded_) return;
  // The list may have removed the file's folders: they are made again,
  // never through a link.
  const WStr record = OriginRecordPath(at());
  if (const Result back = file_.Undo(); back != kOk) {
    stranded_ = true;
    LogParts({what_, L" could not be put back to ", from(), L" and is kept at ", at()}, back);
    return;
  }
  DeleteFileW(record.c_str());
  LogParts({what_, L" is back at ", from()});
}

void MovedAside::Delete() {
  if (!moved()) return;
  if (stranded_) {
    LogParts({what_, L" is kept at ", at(), L" (it belongs at ", from(), L")"});
    return;
  }
  const Result removed = DeleteFileOrDefer(at().c_str());
  LogParts({L"the moved file deleted: ", at()}, removed);
  if (removed == kOk) DeleteFileW(OriginRecordPath(at()).c_str());
  file_.Keep();
}

bool PutBackRecordedFiles(const WStr& folder) {
  std::vector<WStr> records;
  {
    WIN32_FIND_DATAW data;
    UniqueFind search(FindFirstFileW((folder + L"\\*" + kOriginSuffix).c_str(), &data));
    if (search) {
      do {
        if (!(data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
          records.emplace_back(data.cFileName);
      } while (FindNextFileW(search.get(), &data));
    }
  }
  bool allBack = true;
  for (const WStr& name : records) {
    if (name.size() <= kOriginSuffixLength) continue;
    const WStr movedName = name.substr(0, name.size() - kOriginSuffixLength);
    const WStr moved = folder + L"\\" + movedName;
    const WStr record = folder + L"\\" + name;
    const DWORD attributes = GetFileAttributesW(moved.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // killed before its move: nothing to put back
    const WStr origin = ReadOrigin(record, movedName);
    if (!origin.empty() && GetFileAttributesW(origin.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // Something has taken its place since (a new install): the moved
      // file is an old copy.
      LogParts({L"clean-up of an ended run: ", origin, L" is there again; the moved copy goes"});
      continue;
    }
    const bool back = !origin.empty() && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                      MoveIntoFolderPath(moved.c_str(), origin.c_str()) == kOk;
    if (back) DeleteFileW(record.c_str());
    LogParts({L"clean-up of an ended run: ", moved,
              back ? L" put back to " : L" stays: it could not be put back to ", origin.empty() ? WStrView(L"?") : WStrView(origin)});
    allBack = allBack && back;
  }
  return allBack;
}
