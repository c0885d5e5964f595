// Arbitrary bytes as a script: load, define the built-in variables for a
// chosen target, expand, then look up strings and sections and read the
// found sections the way the walks and the action kinds do.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "script/script_element.h"
#include "script/folders.h"
#include "script/setup_script.h"

namespace {

int g_language = 1;
int Language() { return g_language; }

void Read(ScriptElement* element, int depth) {
  if (!element || depth > 64) return;
  WideString text;
  element->GetLocalizedText(text);
  element->GetAttribute("name", text);
  element->GetAttribute("Src", text);
  element->GetAttributeInt("Count", 0);
  element->GetAttributeBool("Wait", 0);
  element->FindChild("en_us");
  for (ScriptElement* child = element->FirstChild(); child; child = element->NextChild()) Read(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte chooses the language (low bits) and the target system.
  const std::uint8_t selector = size ? data[0] : 0;
  if (size) {
    ++data;
    --size;
  }
  g_language = selector & 0x0F;
  FolderTarget target;
  target.os64 = (selector & 0x10) != 0;
  TableFolderProvider folders(target);

  SetupScript script(&Language);
  if (script.LoadFromMemory(data, size) != kOk) return 0;
  script.DefineBuiltinVariables("C:\\Temp\\TessaV2Package_0000002A\\", folders);
  const Result expanded = script.Expand();

  static const char* const kNames[] = {"ProductCode", "ProductName", "Publisher", "Version", "InstallDir",
                                       "IDS_INSTALL_OK", "pf", "srcexe", "language", ""};
  WideString value;
  for (const char* name : kNames) script.GetString(name, value);
  if (expanded != kOk) return 0;

  static const char* const kLists[] = {"Insall", "Uninstall", "Install Finish", "Uninstall Finish"};
  for (const char* list : kLists) {
    std::unique_ptr<ScriptElement> section = script.FindSection("Action", list);
    Read(section.get(), 0);
  }
  std::unique_ptr<ScriptElement> descriptions = script.FindSection("ActionDescString", nullptr);
  Read(descriptions.get(), 0);
  std::unique_ptr<ScriptElement> any = script.FindSection(nullptr, nullptr);
  Read(any.get(), 0);
  return 0;
}
