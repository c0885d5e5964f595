/*
 * Builds the script documentation from the engine's action kind table returned by
 * BuiltinActionKinds. It produces a Markdown section with one heading, summary and attribute table
 * per kind, and an XML schema with one complex type per kind plus fixed types for Config and its
 * children. Both walk the kinds in table order, and each attribute's null-terminated values array
 * feeds both the Markdown values text and the schema's enumerations. FullScriptReference splices
 * the fresh Markdown section into the reference text compiled into the tool, and AuthoringGuide
 * returns the compiled guide as it is.
 */
#include "tools/setupkit/script_reference.h"

#include <cstring>
#include <sstream>

#include "actions/action_kind.h"
#include "actions/setup_action.h"
#include "tools/setupkit/script_reading.h"

namespace {

const char* ValueKindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText: return "text";
    case ValueKind::kPath: return "path";
    case ValueKind::kBoolean: return "boolean";
    case ValueKind::kDecimal: return "decimal";
    case ValueKind::kEnumeration: return "enumeration";
    case ValueKind::kVersion: return "version";
  }
  return "";
}

std::string NeedText(const AttributeDef& def) {
  switch (def.need) {
    case Need::kOptional: return "optional";
    case Need::kMandatory: return "mandatory";
    case Need::kNonEmpty: return "optional; not empty when present";
    // kMandatoryWhen adds its condition in double quotes, giving for example: mandatory when Type
    // is "Create"; not empty when present.
    case Need::kMandatoryWhen: return "mandatory" + NeedCondition(def, "\"") + "; not empty when present";
  }
  return "";
}

std::string ValuesText(const AttributeDef& def) {
  if (def.kind != ValueKind::kEnumeration) return "";
  std::string text;
  // The values array ends at a null entry; entries are wrapped in backticks and comma-joined, so
  // {"a", "b"} with kReadAsFirst lists a and b, then notes that any other text reads as a.
  for (std::size_t i = 0; def.values[i]; ++i) text += (i ? ", " : "") + std::string("`") + def.values[i] + "`";
  switch (def.other) {
    case OtherValue::kRefused: return text + " (any other value fails when the action runs)";
    case OtherValue::kReadAsFirst: return text + " (any other text reads as `" + def.values[0] + "`)";
    case OtherValue::kIgnored: return text + " (any other value counts as absent)";
  }
  return text;
}

// Table cells: no vertical bars, backslashes kept.
std::string Cell(std::string text) {
  // Each bar becomes a backslash and bar so it does not split the Markdown cell. The next search
  // starts two past the hit, just beyond the inserted pair, so the escaped bar is not found again:
  // for "a|b" the hit is at 1, the text becomes a\|b, and the search resumes at 3.
  for (std::size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.replace(at, 1, "\\|");
  return text;
}

}  // namespace

std::string ActionKindsReference() {
  std::ostringstream out;
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    out << "### " << kind.name << "\n\n" << kind.summary << "\n\n";
    out << "| Attribute | Kind | Needed | Default | Meaning |\n|---|---|---|---|---|\n";
    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeDef& def = *kind.attributes[a].attribute;
      std::string meaning = def.meaning;
      const std::string values = ValuesText(def);
      // Enumeration values are appended to the meaning so they share its cell and pass through
      // Cell's bar escaping.
      if (!values.empty()) meaning += "; " + values;
      // A missing default prints an em dash; only the meaning goes through Cell, so names and
      // defaults are written as they stand.
      out << "| `" << def.name << "` | " << ValueKindName(def.kind) << " | " << NeedText(def) << " | "
          << (def.defaultValue ? "`" + std::string(def.defaultValue) + "`" : std::string("—")) << " | "
          << Cell(meaning) << " |\n";
    }
    // The lists come from the kind's bit mask: both bits read as install and uninstall, and the
    // install bit alone reads as install; any other mask reads as uninstall.
    out << "\n- Lists: "
        << ((kind.lists & kForInstall) && (kind.lists & kForUninstall) ? "install and uninstall"
            : kind.lists & kForInstall                                   ? "install"
                                                                         : "uninstall")
        << "\n- Description placeholders: ";
    for (std::size_t p = 0; p < kind.placeholderCount; ++p)
      out << (p ? ", " : "") << "`" << kind.placeholders[p].name << "`";
    out << "\n";
    // An empty suffixes string means the kind appends nothing; otherwise its leading spaces are
    // trimmed before printing.
    if (*kind.suffixes) {
      std::string suffixes = kind.suffixes;
      suffixes.erase(0, suffixes.find_first_not_of(' '));
      out << "- Appended to the description: " << suffixes << "\n";
    }
    out << "- On failure: " << ToleranceText(kind.tolerance) << "\n";
    // When a kind has both bits, kActionOs32OnlyUnlessOs64 takes precedence over
    // kActionHonoursOs64.
    if (kind.traits & kActionOs32OnlyUnlessOs64)
      out << "- Runs on 64-bit systems only with `os=\"os64\"`, on 32-bit systems only without it\n";
    else if (kind.traits & kActionHonoursOs64)
      out << "- `os=\"os64\"` limits it to 64-bit systems\n";
    if (kind.traits & kActionRedirectionOff)
      out << "- WOW64 file-system redirection is off while it runs: the system folder is the 64-bit one\n";
    out << "\n";
  }
  return out.str();
}

namespace {

// Escapes the four characters that can break element text or a double-quoted attribute;
// apostrophes stay as they are because every attribute this file writes is double-quoted.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The simple type of an attribute: its kind's values, or a text holding a
// variable reference (expanded before the engine reads it).
std::string SchemaType(const AttributeDef& def) {
  // So "TRUE" and "$(Flag)" both validate as a boolean, the first by the pattern and the second by
  // the reference member of the union, while "yes" fails both.
  std::string strict;
  switch (def.kind) {
    case ValueKind::kBoolean: strict = "    <xs:pattern value=\"[Tt][Rr][Uu][Ee]|[Ff][Aa][Ll][Ss][Ee]\"/>\n"; break;
    case ValueKind::kDecimal: strict = "    <xs:pattern value=\"[+\\-]?[0-9]+\"/>\n"; break;
    case ValueKind::kVersion: strict = "    <xs:pattern value=\"[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\"/>\n"; break;
    case ValueKind::kEnumeration:
      for (std::size_t i = 0; def.values[i]; ++i) strict += "    <xs:enumeration value=\"" + XmlEscaped(def.values[i]) + "\"/>\n";
      break;
    case ValueKind::kText:
    case ValueKind::kPath: return "xs:string";
  }
  return "<xs:simpleType><xs:union memberTypes=\"reference\"><xs:simpleType><xs:restriction base=\"xs:string\">\n" +
         strict + "  </xs:restriction></xs:simpleType></xs:union></xs:simpleType>";
}

}  // namespace

std::string ScriptSchema() {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<!-- The installation script PackageFiles/SetupScript.xml, for editors. Made by \"setupkit reference\" with\n"
         "     its xsd option from the action kinds' definitions; \"setupkit check\" finds more than a schema can. -->\n"
         "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" elementFormDefault=\"qualified\">\n\n"
         "<xs:simpleType name=\"reference\">\n"
         "  <xs:annotation><xs:documentation>A value written with a variable reference, $(name).</xs:documentation></xs:annotation>\n"
         "  <xs:restriction base=\"xs:string\"><xs:pattern value=\".*[$][(][^)]+[)].*\"/></xs:restriction>\n"
         "</xs:simpleType>\n\n"
         "<xs:complexType name=\"values\">\n"
         "  <xs:annotation><xs:documentation>Named values: each child's name is the value's name, its text the value.</xs:documentation></xs:annotation>\n"
         "  <xs:sequence><xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:sequence>\n"
         "</xs:complexType>\n\n"
         "<xs:complexType name=\"texts\">\n"
         "  <xs:annotation><xs:documentation>Localized entries: each child's name is the entry's name; its children zh_cn, en_us and zh_tw hold the texts.</xs:documentation></xs:annotation>\n"
         "  <xs:sequence><xs:any processContents=\"skip\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></xs:sequence>\n"
         "</xs:complexType>\n\n";
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    out << "<xs:complexType name=\"" << kind.name << "\">\n  <xs:annotation><xs:documentation>"
        << XmlEscaped(kind.summary) << "</xs:documentation></xs:annotation>\n";
    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeDef& def = *kind.attributes[a].attribute;
      const std::string type = SchemaType(def);
      // xs:string is the only type SchemaType returns by name, so it goes into a type attribute;
      // any other result is an inline simple type written as the attribute's child.
      const bool named = type == "xs:string";
      // Only kMandatory becomes use="required"; kMandatoryWhen and kNonEmpty attributes are
      // optional as far as the schema is concerned.
      out << "  <xs:attribute name=\"" << def.name << "\"" << (named ? " type=\"xs:string\"" : "")
          << (def.need == Need::kMandatory ? " use=\"required\"" : "") << ">\n"
          << "    <xs:annotation><xs:documentation>" << XmlEscaped(def.meaning) << "</xs:documentation></xs:annotation>\n";
      if (!named) out << "    " << type << "\n";
      out << "  </xs:attribute>\n";
    }
    out << "</xs:complexType>\n\n";
  }
  out << "<xs:complexType name=\"actions\">\n  <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n";
  for (std::size_t i = 0; i < count; ++i)
    out << "    <xs:element name=\"" << kinds[i]->name << "\" type=\"" << kinds[i]->name << "\"/>\n";
  out << "  </xs:choice>\n  <xs:attribute name=\"name\" use=\"required\">\n"
         "    <xs:annotation><xs:documentation>The lists a run uses.</xs:documentation></xs:annotation>\n"
         "    <xs:simpleType><xs:restriction base=\"xs:string\">\n";
  // The name attribute of an Action element accepts exactly the run list names in kRunLists.
  for (const RunList& list : kRunLists) out << "      <xs:enumeration value=\"" << list.name << "\"/>\n";
  out << "    </xs:restriction></xs:simpleType>\n  </xs:attribute>\n</xs:complexType>\n\n"
         "<xs:element name=\"Config\">\n  <xs:complexType>\n    <xs:choice minOccurs=\"0\" maxOccurs=\"unbounded\">\n"
         "      <xs:element name=\"SetupInfo\" type=\"values\"/>\n"
         "      <xs:element name=\"CustomInfo\" type=\"values\"/>\n"
         "      <xs:element name=\"CustomString\" type=\"texts\"/>\n"
         "      <xs:element name=\"ActionDescString\" type=\"texts\"/>\n"
         "      <xs:element name=\"Action\" type=\"actions\"/>\n"
         "    </xs:choice>\n  </xs:complexType>\n</xs:element>\n\n</xs:schema>\n";
  return out.str();
}

extern const unsigned char kScriptReferenceText[];

std::string FullScriptReference() {
  // The compiled text is read up to its first zero byte.
  const std::string text = reinterpret_cast<const char*>(kScriptReferenceText);
  const std::string begin = "<!-- The action kinds below", end = "<!-- end of the action kinds -->";
  const std::size_t from = text.find(begin), to = text.find(end);
  // Unless both markers are present, with the opening marker first, the compiled text is returned
  // unchanged.
  if (from == std::string::npos || to == std::string::npos || to < from) return text;
  // The section starts two lines after its opening marker and ends on the
  // line before the closing one, as the document keeps it.
  std::size_t start = text.find('\n', from);
  if (start != std::string::npos) start = text.find('\n', start + 1);
  // If there is no second newline, or it lies past the closing marker, the text is left unchanged.
  if (start == std::string::npos || start > to) return text;
  return text.substr(0, start + 1) + ActionKindsReference() + text.substr(to);
}

extern const unsigned char kAuthoringGuideText[];

std::string AuthoringGuide() { return reinterpret_cast<const char*>(kAuthoringGuideText); }
