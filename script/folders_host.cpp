// Host builds have no running Windows system to ask: the authoring tools
// use TableFolderProvider for a chosen target instead.
#include "script/folders.h"
#include "sysops/platform.h"

bool SystemFolderProvider::IsNativeOs64() const { return ::IsNativeOs64(); }
Result SystemFolderProvider::GetFolder(int, WStr&) const { return kErrNotSupported; }
Result SystemFolderProvider::GetProgramPath(WStr&) const { return kErrNotSupported; }
WStr SystemFolderProvider::LocalDate() const { return TableFolderProvider().LocalDate(); }
