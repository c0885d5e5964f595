// Script texts for the script tests.
#pragma once

#include <string>

#include "script/setup_script.h"

// A UTF-8 script whose Config holds `body`.
inline std::string ScriptText(const std::string& body, const char* encoding = "utf-8") {
  return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>\n<Config>\n" + body + "\n</Config>\n";
}

inline Result LoadText(SetupScript& script, const std::string& text) {
  return script.LoadFromMemory(text.data(), text.size());
}
