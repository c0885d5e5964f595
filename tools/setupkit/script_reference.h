// The reference of the script's action kinds and the script's schema, both
// made from the kinds' definitions (actions/action_kind.h).
#pragma once

#include <string>

// The script reference's section on the action kinds, in Markdown, made
// from the kinds' definitions (docs/script-reference.md holds it).
std::string ActionKindsReference();
// An XML schema of the script for editors, made from the same definitions
// (docs/SetupScript.xsd holds it).
std::string ScriptSchema();
// The whole script reference (docs/script-reference.md as the tool was
// built with it), its action kinds section made afresh from the definitions.
std::string FullScriptReference();
// The author's guide (docs/authoring.md as the tool was built with it).
std::string AuthoringGuide();
