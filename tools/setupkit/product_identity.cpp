/*
 * Builds the installer's identity from the product's script. MakeVersionInfo reads
 * PackageFiles/SetupScript.xml and loads it once to find which languages have texts. It then loads
 * and expands the script again for each of those languages to fill one version string table each,
 * and checks that the whole resource still encodes. IdentityReplacements turns that VersionInfo
 * and any icon images into resource replacements for the engine image, and DescribeIdentity
 * decodes an image's version resource back into readable lines. The language a SetupScript detects
 * comes from the file-level gLanguage, so each caller sets it just before constructing a script.
 */
#include "tools/setupkit/product_identity.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/codepage.h"
#include "script/script_names.h"
#include "script/folders.h"
#include "script/setup_script.h"
#include "script/xml.h"

namespace fs = std::filesystem;

namespace {
// The script's languages and the version resource's table for each: the
// Windows language and its ANSI code page.
struct IdentityLanguage {
  // One of the script's kLanguage constants; HasTexts looks for a text element named after it.
  int scriptLanguage;
  // The language written into the table, and into the resource when this table comes first.
  std::uint16_t language;
  std::uint16_t codePage;
};
// Order matters: tables follow this order, so the first language with texts sets the fixed version
// numbers and the resource's language. Index 1 is the English fallback used when no language has
// texts.
const IdentityLanguage kIdentityLanguages[] = {
    {kLanguageZhCn, 0x0804, 936}, {kLanguageEnUs, 0x0409, 1252}, {kLanguageZhTw, 0x0404, 950}};
// Only used in messages; ReadScript builds the same path from its parts.
constexpr char kScriptFile[] = "PackageFiles/SetupScript.xml";
// Where a run extracts the package; only the expansion of $(srcroot) sees it.
constexpr char kWorkDir[] = "C:\\Users\\User\\AppData\\Local\\Temp\\PackageWork\\";

// The language the next SetupScript detects (the tool is single-threaded).
int gLanguage = kLanguageEnUs;
// Handed to SetupScript as its language detector. MakeVersionInfo and ReadProductFacts assign
// gLanguage right before constructing each script with it.
int DetectLanguage() { return gLanguage; }

// Null when the name cannot be read, which Named treats as no match.
const char* NameOf(XmlNode element) {
  const char* name = nullptr;
  return XmlGetName(element, &name) == kOk ? name : nullptr;
}

// Checking for null first keeps std::string from being built from a null pointer.
bool Named(XmlNode element, const char* name) {
  const char* actual = NameOf(element);
  return actual && std::string(actual) == name;
}

// Whether a text section (CustomString, ActionDescString) of the loaded
// script has an entry in `language`.
bool HasTexts(const SetupScript& script, int language) {
  // A script without a document or a Config element counts as having no texts.
  XmlNode config = nullptr;
  if (!script.document() || XmlFindChildElement(script.document(), "Config", &config) != kOk) return false;
  for (XmlNode section : XmlChildElements(config)) {
    if (!Named(section, "CustomString") && !Named(section, "ActionDescString")) continue;
    for (XmlNode entry : XmlChildElements(section)) {
      for (XmlNode text : XmlChildElements(entry)) {
        // One text element of the language in any entry of either section is enough, even if that
        // element is empty.
        if (Named(text, ScriptLanguageName(language))) return true;
      }
    }
  }
  return false;
}

// "PackageFiles/SetupScript.xml:LINE:COLUMN" of the last SetupInfo value
// `name` (the definition that holds), or the file alone.
std::string WhereDefined(const SetupScript& script, const char* name) {
  // found is overwritten on every match, so the last entry of the name in document order wins,
  // whether it sits in SetupInfo or CustomInfo.
  XmlNode config = nullptr, found = nullptr;
  if (script.document() && XmlFindChildElement(script.document(), "Config", &config) == kOk) {
    for (XmlNode section : XmlChildElements(config)) {
      if (!Named(section, "SetupInfo") && !Named(section, "CustomInfo")) continue;
      for (XmlNode value : XmlChildElements(section)) {
        if (Named(value, name)) found = value;
      }
    }
  }
  XmlPosition at;
  // Without a match or a known line (0 or less) only the file is named, so the message still
  // points somewhere. Otherwise the result is, for example, PackageFiles/SetupScript.xml:12:5.
  if (!found || XmlGetPosition(found, &at) != kOk || at.line <= 0) return kScriptFile;
  return std::string(kScriptFile) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column);
}

bool ReadScript(const fs::path& product, std::string& bytes) {
  // Binary mode passes the bytes, byte order mark included, to LoadFromMemory exactly as stored.
  std::ifstream in(product / "PackageFiles" / "SetupScript.xml", std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The script loaded and expanded for a run in the language it detects; false, with
// `why`, when preparation would fail there.
bool LoadFor(const std::string& bytes, SetupScript& script, std::string& why) {
  // The comma expression sets why and then yields false.
  if (script.LoadFromMemory(bytes.data(), bytes.size()) != kOk) return (why = "the script does not load", false);
  FolderTarget target;
  target.language = script.language();
  // kWorkDir becomes the extraction root that $(srcroot) expands to; the other folders come from
  // the table for the script's detected language.
  script.DefineBuiltinVariables(kWorkDir, TableFolderProvider(target));
  if (script.Expand() != kOk) return (why = "the script's variables cannot be expanded", false);
  return true;
}

void Add(VersionStringTable& table, const char* name, WStrView value) {
  // Names are appended in call order, and nothing removes a name that is already present.
  table.strings.emplace_back(ToWide(name), WStr(value));
}
}  // namespace

IdentityResult MakeVersionInfo(const fs::path& product, const std::string& outputName, VersionInfo& info,
                               std::string& why) {
  // Reset first, so a failed call leaves no tables from an earlier one behind.
  info = VersionInfo();
  std::string bytes;
  if (!ReadScript(product, bytes)) return (why = std::string(kScriptFile) + " cannot be read", IdentityResult::kNoFacts);
  std::vector<IdentityLanguage> languages;
  {
    // Only loaded, never expanded, with the default detector: it just reveals which language
    // elements exist.
    SetupScript probe;
    if (probe.LoadFromMemory(bytes.data(), bytes.size()) != kOk) {
      return (why = "the script does not load", IdentityResult::kNoFacts);
    }
    for (const IdentityLanguage& l : kIdentityLanguages) {
      if (HasTexts(probe, l.scriptLanguage)) languages.push_back(l);
    }
    // A script with texts in none of the three languages still gets one table, in English.
    if (languages.empty()) languages.push_back(kIdentityLanguages[1]);  // English
  }
  for (const IdentityLanguage& l : languages) {
    // Must come before the constructor so the script detects this table's language.
    gLanguage = l.scriptLanguage;
    SetupScript script(DetectLanguage);
    // A failure in any language fails the whole resource with LoadFor's reason.
    if (!LoadFor(bytes, script, why)) return IdentityResult::kNoFacts;
    WideString name, publisher, version, copyright;
    // All three facts are required; the first one missing names itself in why.
    for (auto [fact, value] : {std::pair<const char*, WideString*>{kProductNameFact, &name},
                               {kPublisherFact, &publisher}, {kVersionFact, &version}}) {
      if (script.GetString(fact, *value) != kOk) {
        return (why = std::string("the script has no ") + fact, IdentityResult::kNoFacts);
      }
    }
    std::uint16_t numbers[4];
    if (!ParseResourceVersion(version.View(), numbers)) {
      why = WhereDefined(script, kVersionFact) + ": Version \"" + FromWide(version.View()) +
            "\" is no version a program file can carry (one to four numbers of at most 65535: 2.0.0.1)";
      return IdentityResult::kFailed;
    }
    // Only the first table, in kIdentityLanguages order, sets the fixed part's numbers.
    if (info.tables.empty()) {
      std::copy(numbers, numbers + 4, info.fileVersion);
      std::copy(numbers, numbers + 4, info.productVersion);
    }
    VersionStringTable table;
    table.language = l.language;
    table.codePage = l.codePage;
    Add(table, "CompanyName", publisher.View());
    // A ProductName of "Demo" gives "Demo Setup".
    Add(table, "FileDescription", WStr(name.View()) + WS(" Setup"));
    Add(table, "FileVersion", version.View());
    if (script.GetString(kCopyrightFact, copyright) == kOk && !copyright.View().empty()) {
      Add(table, "LegalCopyright", copyright.View());
    }
    Add(table, "OriginalFilename", ToWide(outputName));
    Add(table, "ProductName", name.View());
    Add(table, "ProductVersion", version.View());
    info.tables.push_back(std::move(table));
  }
  // An empty encoding is taken as the resource outgrowing 64 KB and reported as kFailed. The bytes
  // are not kept here; IdentityReplacements encodes the resource again.
  if (EncodeVersionInfo(info).empty()) {
    return (why = std::string(kScriptFile) + ": the product facts make a version resource of more than 64 KB",
            IdentityResult::kFailed);
  }
  return IdentityResult::kMade;
}

bool ReadProductFacts(const fs::path& product, ProductFacts& facts, std::string& why) {
  facts = ProductFacts();
  std::string bytes;
  if (!ReadScript(product, bytes)) return (why = std::string(kScriptFile) + " cannot be read", false);
  // Always English, whichever languages the script has texts in.
  gLanguage = kLanguageEnUs;
  SetupScript script(DetectLanguage);
  if (!LoadFor(bytes, script, why)) return false;
  // The first fact that is missing stops the read; facts filled before it keep their values.
  for (auto [fact, value] : {std::pair<const char*, std::string*>{kProductCodeFact, &facts.productCode},
                             {kProductNameFact, &facts.name},
                             {kPublisherFact, &facts.publisher},
                             {kVersionFact, &facts.version}}) {
    WideString text;
    if (script.GetString(fact, text) != kOk) return (why = std::string("the script has no ") + fact, false);
    *value = FromWide(text.View());
  }
  return true;
}

std::vector<ResourceTypeReplacement> IdentityReplacements(const std::vector<std::uint8_t>& engine,
                                                           const VersionInfo& info,
                                                           const std::vector<IconImage>& icons) {
  std::vector<ResourceTypeReplacement> out;
  // With no tables there is no version replacement at all; otherwise the resource takes the first
  // table's language.
  if (!info.tables.empty()) {
    ResourceTypeReplacement version;
    version.type = kVersionResourceType;
    PeResource r;
    r.id = kVersionResourceId;
    r.language = info.tables.front().language;
    r.data = EncodeVersionInfo(info);
    version.resources.push_back(std::move(r));
    out.push_back(std::move(version));
  }
  if (!icons.empty()) {
    // The engine loads its icon by the group's id: the new group takes it.
    std::uint32_t groupId = 128, language = 0;
    std::vector<PeResource> resources;
    std::string error;
    if (ListResources(engine, resources, error)) {
      for (const PeResource& r : resources) {
        // Takes the first icon group whose id is not 0xFFFFFFFF, and its language.
        if (r.type == kIconGroupResourceType && r.id != 0xFFFFFFFFu) {
          groupId = r.id;
          language = r.language;
          break;
        }
      }
    }
    ResourceTypeReplacement images, group;
    images.type = kIconResourceType;
    group.type = kIconGroupResourceType;
    for (std::size_t i = 0; i < icons.size(); ++i) {
      PeResource r;
      // Image ids run from 1 up to icons.size() in list order; the group is encoded with 1, the
      // same starting id.
      r.id = static_cast<std::uint32_t>(i + 1);
      r.language = language;
      r.data = icons[i].data;
      images.resources.push_back(std::move(r));
    }
    PeResource g;
    g.id = groupId;
    g.language = language;
    g.data = EncodeIconGroup(icons, 1);
    group.resources.push_back(std::move(g));
    // Images are pushed before the group that lists them.
    out.push_back(std::move(images));
    out.push_back(std::move(group));
  }
  return out;
}

bool DescribeIdentity(const std::vector<std::uint8_t>& image, std::string& text, std::string& error) {
  text.clear();
  std::vector<std::uint8_t> bytes;
  std::string absent;
  // No version resource gives true with empty text, and the lookup's message is dropped.
  if (!FindResourceData(image, kVersionResourceType, kVersionResourceId, bytes, absent)) return true;
  VersionInfo info;
  if (!DecodeVersionInfo(bytes.data(), bytes.size(), info, error)) return false;
  if (info.tables.empty()) return true;
  const VersionStringTable& first = info.tables.front();
  // Adds a line only for strings the first table has; the other tables contribute only their
  // language tags.
  const auto line = [&](const char* label, const char* name) {
    const WStr* value = FindVersionString(first, ToWide(name));
    if (value) text += std::string(label) + ": " + FromWide(*value) + "\n";
  };
  line("product name", "ProductName");
  line("company", "CompanyName");
  line("version", "ProductVersion");
  line("description", "FileDescription");
  line("copyright", "LegalCopyright");
  text += "languages:";
  for (const VersionStringTable& t : info.tables) {
    char tag[16];
    // For example, a table with language 0x0409 and code page 1252 adds " 0409/1252".
    std::snprintf(tag, sizeof tag, " %04X/%u", t.language, t.codePage);
    text += tag;
  }
  text += "\n";
  return true;
}
