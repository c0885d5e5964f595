// The scripts the context tests give their installers: the five product
// facts and the four lists, each part replaceable.
#pragma once

#include <string>

inline std::string Script(const std::string& setupInfo, const std::string& rest = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n<SetupInfo>" + setupInfo + "</SetupInfo>\n" + rest +
         "\n</Config>\n";
}

inline const std::string kFacts =
    "<ProductCode>{CTX-TEST}</ProductCode><ProductName>Tollgate Test</ProductName><Publisher>Example</Publisher>"
    "<Version>6.2.5.10</Version><InstallDir>$(pf32)\\Example\\Tollgate</InstallDir>";
inline const std::string kLists =
    "<CustomString><IDS_NEED_ADMIN><en_us>Run me as administrator</en_us></IDS_NEED_ADMIN></CustomString>"
    "<ActionDescString><File><en_us>Copy</en_us></File></ActionDescString>"
    "<Action name='Insall'/><Action name='Install Finish'/>"
    "<Action name='Uninstall'/><Action name='Uninstall Finish'/>";
