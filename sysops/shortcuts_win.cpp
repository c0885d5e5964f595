#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>

#include <cwchar>

#include "base/platform.h"
#include "sysops/com_win.h"
#include "sysops/files.h"
#include "sysops/shortcuts.h"

namespace {

WStr Text(const WChar* s) { return s ? WStr(s) : WStr(); }

// a + "\" + b, without doubling a backslash that `a` already ends with.
WStr JoinPath(const WStr& a, const WStr& b) {
  WStr out = a;
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += b;
  return out;
}

bool HasLnkExtension(const WStr& path) {
  wchar_t ext[_MAX_EXT] = {};
  _wsplitpath_s(path.c_str(), nullptr, 0, nullptr, 0, nullptr, 0, ext, _MAX_EXT);
  return _wcsicmp(ext, L".lnk") == 0;
}

}  // namespace

Result CreateShellLink(const WChar* baseDir, const WChar* subDir, const WChar* linkName, const WChar* target,
                       const WChar* iconPath, int iconIndex, const WChar* arguments) {
  // The folder always keeps its final backslash, so a full stop anywhere in
  // it (a user name such as john.doe, a product folder "Tool 2.0") cannot
  // make the last level count as a file name.
  WStr folder = JoinPath(Text(baseDir), Text(subDir));
  if (folder.back() != L'\\') folder += L'\\';
  if (folder.size() >= kMaxPath) return kErrBufferTooSmall;
  const Result created = CreateDirectoryTree(folder.c_str());
  if (created != kOk) return created;

  WStr linkFile = JoinPath(folder, Text(linkName));
  if (!HasLnkExtension(linkFile)) linkFile += L".lnk";
  if (linkFile.size() >= kMaxPath) return kErrBufferTooSmall;

  const WStr targetPath = Text(target);
  const std::size_t cut = targetPath.rfind(L'\\');
  const WStr workingFolder = cut == WStr::npos ? targetPath : targetPath.substr(0, cut);

  // A shortcut that was not written is a failure: COM, the link object and
  // the save each answer their HRESULT.
  ComApartment com;
  if (!com.Ok()) return static_cast<Result>(com.Result());
  ComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  if (FAILED(hr)) return static_cast<Result>(hr);
  link->SetPath(targetPath.c_str());
  link->SetWorkingDirectory(workingFolder.c_str());
  link->SetShowCmd(SW_SHOW);
  if (iconPath && *iconPath) {
    link->SetIconLocation(iconPath, iconIndex);
  } else {
    link->SetIconLocation(targetPath.c_str(), iconIndex);
  }
  if (arguments && *arguments) link->SetArguments(arguments);
  ComPtr<IPersistFile> file;
  hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
  if (SUCCEEDED(hr)) hr = file->Save(linkFile.c_str(), TRUE);
  return FAILED(hr) ? static_cast<Result>(hr) : kOk;
}

void NotifyShellAssociationsChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }
