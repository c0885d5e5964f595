// The pure choices of COM self-registration: the registration tool of a
// view and the command line.
#include <cstring>

#include "sysops/registry.h"

namespace {

// Whether `text` ends with the ASCII `suffix` in any letter case.
bool EndsWithAsciiNoCase(const WStr& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    WChar c = text[text.size() - length + i];
    if (c >= WChar('A') && c <= WChar('Z')) c = static_cast<WChar>(c - WChar('A') + WChar('a'));
    if (c != static_cast<WChar>(suffix[i])) return false;
  }
  return true;
}

}  // namespace

const WChar* ComRegistrationTool(bool systemIs64, bool is64) {
  if (is64 && !systemIs64) return nullptr;
  return (systemIs64 && !is64) ? WS("\\SysWow64\\regsvr32.exe") : WS("\\System32\\regsvr32.exe");
}

Result ComRegistrationCommand(const WStr& server, bool systemIs64, bool is64, const WStr& windowsFolder,
                              WStr* command) {
  if (EndsWithAsciiNoCase(server, ".exe")) {
    *command = WS("\"") + server + WS("\" /regserver");
    return kOk;
  }
  const WChar* tool = ComRegistrationTool(systemIs64, is64);
  if (!tool) return kErrNotSupported;  // never a stale GetLastError value
  *command = windowsFolder + tool + WS(" /s \"") + server + WS("\"");
  return kOk;
}

