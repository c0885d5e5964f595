#include "tools/setupkit/winget_manifest.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The code points of UTF-8 text; a byte that starts no sequence counts as
// one character of its own.
std::vector<std::uint32_t> CodePoints(const std::string& text) {
  std::vector<std::uint32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    std::uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
    std::size_t used = 1;
    for (; used < length && i + used < text.size(); ++used) {
      const unsigned char next = static_cast<unsigned char>(text[i + used]);
      if ((next & 0xC0) != 0x80) break;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(used == length ? point : lead);
    i += used == length ? length : 1;
  }
  return points;
}

// A blank as the schema's \s reads it (ECMAScript's white space and line
// terminators), or a control character.
bool BlankOrControl(std::uint32_t c) {
  if (c < 0x20 || c == 0x7F || c == ' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x2028 || c == 0x2029 ||
      c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF)
    return true;
  return c >= 0x2000 && c <= 0x200A;
}

std::string Characters(std::size_t count) { return std::to_string(count) + (count == 1 ? " character" : " characters"); }

// "text" as a YAML double-quoted scalar.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The engine's exit codes winget is to read as more than a failure, and
// the responses of the schema's list that say what they mean. 1603, the
// engine's other failure, is left to winget's own reading of an exit code
// it is not told of: the installation failed.
struct ExpectedCode {
  int code;
  const char* response;
};
const ExpectedCode kExpectedCodes[] = {
    {1602, "cancelledByUser"},         // cancelled or declined
    {1618, "installInProgress"},       // another instance of this product's setup runs
    {1638, "downgrade"},               // a newer version is installed; nothing changed
    {1639, "invalidParameter"},        // an install folder on the command line, refused; nothing changed
    {3010, "rebootRequiredToFinish"},  // done; a file in use is replaced at the next restart
};

}  // namespace

std::string WingetIdentifierProblem(const std::string& identifier) {
  const std::vector<std::uint32_t> points = CodePoints(identifier);
  if (points.empty()) return "is empty";
  if (points.size() > 128) return "has " + Characters(points.size()) + ", more than 128";
  std::size_t parts = 1, part = 0;
  for (std::uint32_t c : points) {
    if (c == '.') {
      if (part == 0) return "has an empty part (Publisher.Package: parts joined by \".\")";
      ++parts;
      part = 0;
      continue;
    }
    if (BlankOrControl(c) || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(c)))) {
      char shown[16];
      std::snprintf(shown, sizeof shown, c >= 0x21 && c < 0x7F ? "'%c'" : "U+%04X", static_cast<unsigned>(c));
      return std::string("holds ") + shown + ", which a package identifier may not";
    }
    if (++part > 32) return "has a part of more than 32 characters";
  }
  if (part == 0) return "has an empty part (Publisher.Package: parts joined by \".\")";
  if (parts < 2) return "has one part; winget wants Publisher.Package";
  if (parts > 8) return "has " + std::to_string(parts) + " parts, more than 8";
  return "";
}

std::string WingetUrlProblem(const std::string& url) {
  constexpr char kScheme[] = "https://";
  const std::size_t scheme = std::size(kScheme) - 1;
  bool https = url.size() >= scheme;
  for (std::size_t i = 0; https && i < scheme; ++i) {
    https = (url[i] >= 'A' && url[i] <= 'Z' ? char(url[i] - 'A' + 'a') : url[i]) == kScheme[i];
  }
  if (!https) return "is no https address (https://host/...)";
  if (url.size() == scheme || url[scheme] == '/') return "names no host";
  if (CodePoints(url).size() > 2048) return "is longer than 2048 characters";
  for (std::uint32_t c : CodePoints(url)) {
    if (BlankOrControl(c)) return "holds a blank or a control character (write a space as %20)";
  }
  return "";
}

std::string WingetPackageProblem(const WingetPackage& package, std::string& field) {
  struct Bounds {
    const char* field;
    const std::string& text;
    std::size_t least, most;
  };
  const Bounds bounds[] = {{"License", package.license, 3, 512},
                           {"ShortDescription", package.shortDescription, 3, 256},
                           {"Publisher", package.facts.publisher, 2, 256},
                           {"PackageName", package.facts.name, 2, 256}};
  for (const Bounds& b : bounds) {
    const std::size_t length = CodePoints(b.text).size();
    if (length < b.least || length > b.most) {
      field = b.field;
      return "\"" + b.text + "\" has " + Characters(length) + "; " + b.field + " takes " + std::to_string(b.least) +
             " to " + std::to_string(b.most);
    }
  }
  const std::vector<std::uint32_t> version = CodePoints(package.facts.version);
  for (std::uint32_t c : version) {
    if (c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<int>(c)))) {
      field = "PackageVersion";
      return "\"" + package.facts.version + "\" holds a character a version may not (\\ / : * ? \" < > | or a control character)";
    }
  }
  if (version.empty() || version.size() > 128) {
    field = "PackageVersion";
    return "\"" + package.facts.version + "\" has " + Characters(version.size()) + "; a version takes 1 to 128";
  }
  return "";
}

std::string WingetManifest(const WingetPackage& package) {
  const ProductFacts& facts = package.facts;
  std::string yaml;
  const auto line = [&yaml](const std::string& text) { yaml += text + "\n"; };
  line("# Made by setupkit winget: a singleton manifest of the installer.");
  line(std::string("# yaml-language-server: $schema=https://aka.ms/winget-manifest.singleton.") +
       kWingetManifestVersion + ".schema.json");
  line("PackageIdentifier: " + Quoted(package.identifier));
  line("PackageVersion: " + Quoted(facts.version));
  line("PackageLocale: \"en-US\"");
  line("Publisher: " + Quoted(facts.publisher));
  line("PackageName: " + Quoted(facts.name));
  line("License: " + Quoted(package.license));
  line("ShortDescription: " + Quoted(package.shortDescription));
  line("Installers:");
  // The engine is a 32-bit program that installs for the machine.
  line("  - Architecture: x86");
  line("    InstallerType: exe");
  line("    InstallerUrl: " + Quoted(package.installerUrl));
  line("    InstallerSha256: " + Quoted(package.installerSha256));
  line("    ProductCode: " + Quoted(facts.productCode));
  line("    Scope: machine");
  line("    InstallModes:");
  line("      - interactive");
  line("      - silent");
  line("      - silentWithProgress");
  // An install over an older version replaces it; no uninstall first.
  line("    UpgradeBehavior: install");
  line("    InstallerSwitches:");
  line("      Silent: " + Quoted("/QUIET"));
  line("      SilentWithProgress: " + Quoted("/PASSIVE"));
  line("      Log: " + Quoted("/LOG=\"<LOGPATH>\""));
  // The engine refuses an install folder on the command line (1639): asked
  // for one, winget reports the refusal rather than installing elsewhere.
  line("      InstallLocation: " + Quoted("/DIR=\"<INSTALLPATH>\""));
  line("    ExpectedReturnCodes:");
  for (const ExpectedCode& expected : kExpectedCodes) {
    line("      - InstallerReturnCode: " + std::to_string(expected.code));
    line(std::string("        ReturnResponse: ") + expected.response);
  }
  // The uninstall entry as the example scripts write it (DisplayName from
  // ProductName, DisplayVersion from Version): winget finds the installed
  // product by it.
  line("    AppsAndFeaturesEntries:");
  line("      - DisplayName: " + Quoted(facts.name));
  line("        Publisher: " + Quoted(facts.publisher));
  line("        DisplayVersion: " + Quoted(facts.version));
  line("        ProductCode: " + Quoted(facts.productCode));
  line("        InstallerType: exe");
  line("ManifestType: singleton");
  line(std::string("ManifestVersion: ") + Quoted(kWingetManifestVersion));
  return yaml;
}
