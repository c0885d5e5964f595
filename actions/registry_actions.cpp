/*
 * Defines the registry kinds AddRegister, DelRegister and RunRegFile: their attribute rows,
 * placeholders and kind records, and the helpers that turn attribute text into registry arguments.
 * AddRegister and DelRegister first resolve Root through ValueRef and RegistryRootFromName; an
 * unknown root returns kErrInvalidArg before any registry call. AddRegister picks the writer by
 * ValueType: text as is, a DWORD read from decimal text by ReadDwordText, or bytes from
 * hexadecimal pairs by BytesFromHexText. DelRegister deletes one value, a whole key tree or an
 * empty key; RunRegFile passes the .reg file and the 64-bit choice to the importer.
 */
#include "actions/registry_actions.h"

#include <climits>
#include <cstring>

#include "actions/action_factory.h"
#include "base/codepage.h"
#include "base/run_log.h"

namespace {

// The root key names and, in the same order, their keys.
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                  "HKEY_CURRENT_CONFIG", nullptr};
// RegistryRootFromName uses one index into both arrays, so a new root name needs its key at the
// same position; the null end of kRootNames has no key here.
const RegistryRoot kRootKeys[] = {RegistryRoot::kClassesRoot, RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine,
                                  RegistryRoot::kUsers, RegistryRoot::kCurrentConfig};
// The value types; "REG_SZ", "REG_DWORD", "REG_BINARY" in this order.
const char* const kValueTypes[] = {"REG_SZ", "REG_DWORD", "REG_BINARY", nullptr};

const AttributeDef kRegFileSrc = Attribute("Src", ValueKind::kPath, Need::kMandatory, "the .reg file to import");
const AttributeDef kRegFileKey64 =
    Attribute("Key64", ValueKind::kBoolean, Need::kOptional,
              "import with the 64-bit registry editor (false: the 32-bit one on a 64-bit system)", "false");
const char* const kOs64Only[] = {"os64", nullptr};
const AttributeDef kRegFileOs =
    Enumeration("os", Need::kOptional, kOs64Only, OtherValue::kIgnored,
                "\"os64\": run on 64-bit systems only; any other value or none: run on 32-bit systems only");

// Whether `text` holds exactly the ASCII characters of `ascii`.
bool EqualsAscii(WStrView text, const char* ascii) {
  // The comparison is exact and case-sensitive: each byte is widened unsigned and must equal the
  // character at the same position.
  std::size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= text.size() || text[i] != static_cast<WChar>(static_cast<unsigned char>(ascii[i]))) return false;
  }
  // The lengths must match as well: "HKEY_USERSX" fails here after every character of "HKEY_USERS"
  // matched.
  return i == text.size();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Any other character gives -1, which BytesFromHexText takes as a refusal of the whole text.
  return -1;
}

bool Is(const WideString& value, const char* text) {
  const char* ansi = value.Ansi();
  // A value with no ANSI form never matches, so an absent ValueType falls through to
  // kErrInvalidArg in AddRegisterAction::Run.
  return ansi && std::strcmp(ansi, text) == 0;
}

}  // namespace

const AttributeDef kRegistryRoot = Enumeration("Root", Need::kMandatory, kRootNames, OtherValue::kRefused,
                                                "predefined root key, full name in capitals (no short forms)");
const AttributeDef kRegistrySubKey =
    Attribute("SubKey", ValueKind::kText, Need::kMandatory, "key path below the root, backslash-separated");
const AttributeDef kRegistryKey64 = Attribute("Key64", ValueKind::kBoolean, Need::kOptional,
                                               "on a 64-bit system, the 64-bit registry view (false: the 32-bit view)",
                                               "false");
const AttributeDef kAddRegisterValueName = Attribute("ValueName", ValueKind::kText, Need::kOptional,
                                                      "name of the value; empty writes the key's default value");
const AttributeDef kAddRegisterValueType = Enumeration("ValueType", Need::kOptional, kValueTypes, OtherValue::kRefused,
                                                        "type of the value; needed to execute");
const AttributeDef kAddRegisterValueData = Attribute("ValueData", ValueKind::kText, Need::kMandatory,
                                                      "the data: text for REG_SZ; a decimal number for REG_DWORD (read "
                                                      "as atoi reads it, so 0x10 is 0); pairs of hexadecimal digits "
                                                      "for REG_BINARY");
const AttributeDef kAddRegisterIfAbsent = Attribute("IfAbsent", ValueKind::kBoolean, Need::kOptional,
                                                     "true: write the value only when it does not exist, so a "
                                                     "setting an administrator changed stays over an upgrade; true "
                                                     "or false",
                                                     "false");
const AttributeDef kDelRegisterValueName =
    Attribute("ValueName", ValueKind::kText, Need::kOptional,
              "value to delete; empty or absent deletes the key with all its subkeys and values");
const AttributeDef kDelRegisterIfEmpty = Attribute("IfEmpty", ValueKind::kBoolean, Need::kOptional,
                                                    "with ValueName empty: delete the key only when it holds no "
                                                    "sub-keys and no values (a key other products share); true or "
                                                    "false",
                                                    "false");

const Placeholder RegistryValueAction::kPlaceholders[] = {Shows<&RegistryValueAction::ValuePath>("$[path]")};

const AttributeField AddRegisterAction::kAttributes[] = {
    Field(kRegistryRoot, &AddRegisterAction::root_),
    Field(kRegistrySubKey, &AddRegisterAction::subKey_),
    Field(kAddRegisterValueName, &AddRegisterAction::valueName_),
    Field(kAddRegisterValueType, &AddRegisterAction::valueType_),
    Field(kAddRegisterValueData, &AddRegisterAction::valueData_),
    Field(kRegistryKey64, &AddRegisterAction::key64_),
    Field(kOsAttribute),
    Field(kKeepAttribute),
    Field(kAddRegisterIfAbsent, &AddRegisterAction::ifAbsent_)};

const AttributeField DelRegisterAction::kAttributes[] = {
    Field(kRegistryRoot, &DelRegisterAction::root_),
    Field(kRegistrySubKey, &DelRegisterAction::subKey_),
    Field(kDelRegisterValueName, &DelRegisterAction::valueName_),
    Field(kRegistryKey64, &DelRegisterAction::key64_),
    Field(kOsAttribute),
    Field(kDelRegisterIfEmpty, &DelRegisterAction::ifEmpty_)};

const AttributeField RunRegFileAction::kAttributes[] = {Field(kRegFileSrc, &RunRegFileAction::src_),
                                                        Field(kRegFileKey64, &RunRegFileAction::key64_),
                                                        Field(kRegFileOs), Field(kKeepAttribute)};
const Placeholder RunRegFileAction::kPlaceholders[] = {Shows("$[src]", &RunRegFileAction::src_)};

const ActionKind kAddRegisterKind = {
    "AddRegister", CreateAction<AddRegisterAction, kAddRegisterKind>, kActionHonoursOs64 | kActionRedirectionOff,
    AddRegisterAction::kAttributes, std::size(AddRegisterAction::kAttributes), RegistryValueAction::kPlaceholders,
    std::size(RegistryValueAction::kPlaceholders), "", kForInstall, Tolerance::kStopsRun,
    "Writes one value (REG_SZ, REG_DWORD or REG_BINARY), creating the keys of its path; with IfAbsent=\"true\" only "
    "a value that does not exist yet."};

// Together with the "os" row, this flag runs the import on 32-bit systems only unless os="os64" is
// given.
const ActionKind kRunRegFileKind = {
    "RunRegFile", CreateAction<RunRegFileAction, kRunRegFileKind>,
    kActionHonoursOs64 | kActionOs32OnlyUnlessOs64 | kActionRedirectionOff, RunRegFileAction::kAttributes,
    std::size(RunRegFileAction::kAttributes), RunRegFileAction::kPlaceholders,
    std::size(RunRegFileAction::kPlaceholders), "", kForInstall | kForUninstall, Tolerance::kStopsRun,
    "Imports a .reg file with the registry editor, started hidden and waited for."};

// The suffix text here describes what DelRegisterAction::AppendSuffixes writes for every element.
const ActionKind kDelRegisterKind = {
    "DelRegister", CreateAction<DelRegisterAction, kDelRegisterKind>, kActionHonoursOs64 | kActionRedirectionOff,
    DelRegisterAction::kAttributes, std::size(DelRegisterAction::kAttributes), RegistryValueAction::kPlaceholders,
    std::size(RegistryValueAction::kPlaceholders), " m_b64Key=true or m_b64Key=false, always",
    kForInstall | kForUninstall, Tolerance::kWhenNotFound,
    "Deletes one value, or a key with everything below it when ValueName is empty (with IfEmpty=\"true\" only a key "
    "that holds nothing)."};

bool RegistryRootFromName(const WideString& name, RegistryRoot* root) {
  // The scan stops at the null entry; on no match *root is left untouched and false is returned.
  for (std::size_t i = 0; kRootNames[i]; ++i) {
    if (EqualsAscii(name.View(), kRootNames[i])) {
      *root = kRootKeys[i];
      return true;
    }
  }
  return false;
}

// Only the value is kept; the digits, rest and clamp flags of the reading are dropped, so "abc"
// and "0" both write 0.
std::uint32_t DwordFromText(const char* text) { return ReadDwordText(text).value; }

DwordReading ReadDwordText(const char* text) {
  DwordReading reading;
  // A null text returns the reading as default-constructed.
  if (!text) return reading;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  const char* digits = p;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    // Past the 32-bit range only the clamp matters; the digits are still read.
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*p - '0');
  }
  reading.digits = p != digits;
  // With no digits a sign counts as left over too: "+" gives digits false and rest true, while ""
  // gives rest false.
  if (!reading.digits) p = text;  // nothing read: the whole text is left over
  reading.rest = *p != '\0';
  if (negative) value = -value;
  if (value > INT_MAX) {
    value = INT_MAX;
    reading.clamped = true;
  }
  if (value < INT_MIN) {
    value = INT_MIN;
    reading.clamped = true;
  }
  // The signed result is kept bit for bit, so "-1" is stored as 4294967295.
  reading.value = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
  return reading;
}

bool BytesFromHexText(const char* text, std::vector<unsigned char>* bytes) {
  const std::size_t length = text ? std::strlen(text) : 0;
  // A null text counts as length 0 and succeeds with no bytes; an odd length is refused before
  // anything is read.
  if (length % 2 != 0) return false;
  std::vector<unsigned char> decoded;
  decoded.reserve(length / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    // Each pair gives one byte, high digit first: "0aFF" yields 0x0A then 0xFF; "0g" is refused at
    // its second digit.
    decoded.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  *bytes = std::move(decoded);
  return true;
}

bool RegistryValueAction::ValueRef(RegistryValueRef* ref) const {
  if (!RegistryRootFromName(root_, &ref->root)) return false;
  ref->subKey = WStr(subKey_.View());
  ref->valueName = WStr(valueName_.View());
  // Only exactly 1 selects the 64-bit view; any other stored value selects the 32-bit one.
  ref->key64 = key64_ == 1;
  return true;
}

// "$[path]" is built from the three texts as written, whether or not Root names a known key.
WideString RegistryValueAction::ValuePath() const { return PathOfThree(root_, subKey_, valueName_); }

Result AddRegisterAction::Run(InstallInfo*) {
  RegistryValueRef ref;
  if (!ValueRef(&ref)) return kErrInvalidArg;
  // Any non-zero IfAbsent counts here. The query passes no buffers, so only whether the value
  // exists matters; kOk keeps the existing value and reports success without writing.
  if (ifAbsent_ && QueryRegistryValue(ref.root, ref.subKey.c_str(), ref.valueName.c_str(), nullptr, nullptr,
                                      ref.key64) == kOk) {
    LogParts({WS("registry value kept, it exists: "), ref.subKey, WS(" "), ref.valueName});
    return kOk;
  }
  // The three tests rely on the order of kValueTypes: index 0 is REG_SZ, 1 REG_DWORD and 2
  // REG_BINARY.
  if (Is(valueType_, kValueTypes[0])) return SetRegistryString(&ref, valueData_.WideOrEmpty());
  if (Is(valueType_, kValueTypes[1])) return SetRegistryDword(&ref, DwordFromText(valueData_.Ansi()));
  if (Is(valueType_, kValueTypes[2])) {
    std::vector<unsigned char> bytes;
    if (!BytesFromHexText(valueData_.Ansi(), &bytes)) return kErrInvalidArg;
    // An empty ValueData gives no bytes and is written as a null pointer with size 0.
    return SetRegistryBinary(&ref, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()));
  }
  return kErrInvalidArg;
}

void DelRegisterAction::AppendSuffixes(WideString& text) const {
  // exact text: scripts and tools rely on it
  text += key64_ == 1 ? WS(" m_b64Key=true") : WS(" m_b64Key=false");
}

Result DelRegisterAction::Run(InstallInfo*) {
  RegistryValueRef ref;
  if (!ValueRef(&ref)) return kErrInvalidArg;
  // A non-empty ValueName deletes only that value, and IfEmpty is not looked at.
  if (!valueName_.Empty()) return DeleteRegistryValue(&ref);
  // An empty name with IfEmpty off removes the key together with every subkey and value below it.
  if (!ifEmpty_) return DeleteRegistryKeyTree(ref.root, ref.subKey.c_str(), ref.key64);
  bool kept = false;
  const Result result = DeleteRegistryKeyIfEmpty(ref.root, ref.subKey.c_str(), ref.key64, &kept);
  // exact text: scripts and tools rely on it
  if (kept) LogLine("registry key kept, it is not empty: " + FromWide(ref.subKey));
  // The delete call's result is returned whether or not the key was kept because it still held
  // something.
  return result;
}

// Key64="true" (1) selects the 64-bit registry editor; any other value selects the 32-bit one on a
// 64-bit system.
Result RunRegFileAction::Run(InstallInfo*) { return ImportRegFile(src_.Wide(), key64_ == 1); }
