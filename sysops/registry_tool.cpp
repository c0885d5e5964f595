// The pure choice of the COM registration tool.
#include "sysops/registry.h"

const WChar* ComRegistrationTool(bool systemIs64, bool is64) {
  if (is64 && !systemIs64) return nullptr;
  return (systemIs64 && !is64) ? WS("\\SysWow64\\regsvr32.exe") : WS("\\System32\\regsvr32.exe");
}
