#include "package/package_file.h"

#include <winternl.h>

#include "base/win_handle.h"
#include "sysops/files.h"

bool MakePackageFolder(const WStr& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path.c_str());
}

// The folder files were last made in: its path as their paths spell it, and
// its handle, or none when its files take their whole paths.
struct PackageOutput::OpenFolder {
  WStr path;               // a path in it, ended after the folder's name
  std::size_t length = 0;  // the length of the folder's path
  UniqueKernelHandle handle;
};

namespace {
// Where the last name of `path` starts when the file can be made by that
// name inside its folder, 0 when not: when a name in the path is one the
// path rules would change (they drop trailing full stops and blanks), or
// the folder ends in a separator or in a drive's colon (which names the
// drive's current folder), so that the folder opened on its own might not
// be the one the whole path names.
std::size_t NameStart(const WStr& path) {
  std::size_t start = 0;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '\\' && path[i] != '/') continue;
    if (path[i - 1] == '.' || path[i - 1] == ' ') return 0;
    start = i + 1;
  }
  if (start < 2 || start == path.size() || path.back() == '.' || path.back() == ' ') return 0;
  const WChar before = path[start - 2];
  return before == ':' || before == '\\' || before == '/' ? 0 : start;
}

// What CreateFileW asks of the system for CREATE_ALWAYS, with the name
// looked up inside `folder`.
HANDLE CreateInFolder(HANDLE folder, const WChar* name, std::size_t length) {
  if (length >= kMaxPath) {  // longer than any name a folder can hold
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(name);
  text.Length = text.MaximumLength = static_cast<USHORT>(length * sizeof(WChar));
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE file = nullptr;
  const NTSTATUS status = NtCreateFile(&file, GENERIC_WRITE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &io, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OVERWRITE_IF,
                                       FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return nullptr;
  }
  return file;
}
}  // namespace

PackageOutput::PackageOutput() = default;
PackageOutput::~PackageOutput() = default;

bool PackageOutput::Write(const WStr& path, const std::uint8_t* bytes, std::size_t size) {
  const std::size_t name = NameStart(path);
  if (name != 0) {
    if (!folder_) folder_ = std::make_unique<OpenFolder>();
    // The last file's path, cut after its folder's name, is that folder's.
    const std::size_t length = name - 1;
    WStr& folder = folder_->path;
    if (folder_->length != length || std::char_traits<WChar>::compare(folder.data(), path.data(), length) != 0) {
      folder_->handle.reset();
      folder = path;
      folder[length] = 0;
      folder_->length = length;
      folder_->handle.reset(CreateFileW(folder.c_str(), FILE_TRAVERSE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
  }
  // The system's own calls: each file is one create, one write per 1 GiB
  // and one close, with nothing of the C runtime's in between.
  UniqueKernelHandle file(name != 0 && folder_->handle
                              ? CreateInFolder(folder_->handle.get(), path.c_str() + name, path.size() - name)
                              : CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  constexpr std::size_t kMostPerWrite = std::size_t(1) << 30;
  while (size > 0) {
    const DWORD part = static_cast<DWORD>(size < kMostPerWrite ? size : kMostPerWrite);
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes, part, &written, nullptr) || written != part) return false;
    bytes += part;
    size -= part;
  }
  // A failed close is a failed write.
  return CloseHandle(file.release()) != FALSE;
}
