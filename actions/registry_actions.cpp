#include "actions/registry_actions.h"

#include <climits>
#include <cstring>

namespace {

const struct {
  const WChar* name;
  RegistryRoot root;
} kRoots[] = {
    {WS("HKEY_CLASSES_ROOT"), RegistryRoot::kClassesRoot},
    {WS("HKEY_CURRENT_USER"), RegistryRoot::kCurrentUser},
    {WS("HKEY_LOCAL_MACHINE"), RegistryRoot::kLocalMachine},
    {WS("HKEY_USERS"), RegistryRoot::kUsers},
    {WS("HKEY_CURRENT_CONFIG"), RegistryRoot::kCurrentConfig},
};

// root "\" subKey "\" valueName, both backslashes always written.
WideString RegistryPath(const WideString& root, const WideString& subKey, const WideString& valueName) {
  WideString path = root;
  path += WS("\\");
  path += subKey;
  path += WS("\\");
  path += valueName;
  return path;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Is(const WideString& value, const char* text) {
  const char* ansi = value.Ansi();
  return ansi && std::strcmp(ansi, text) == 0;
}

}  // namespace

bool RegistryRootFromName(const WideString& name, RegistryRoot* root) {
  for (const auto& entry : kRoots) {
    if (name.View() == WStrView(entry.name)) {
      *root = entry.root;
      return true;
    }
  }
  return false;
}

std::uint32_t DwordFromText(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;  // clamped below
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

bool BytesFromHexText(const char* text, std::vector<unsigned char>* bytes) {
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length % 2 != 0) return false;
  std::vector<unsigned char> decoded;
  decoded.reserve(length / 2);
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    decoded.push_back(static_cast<unsigned char>(high << 4 | low));
  }
  *bytes = std::move(decoded);
  return true;
}

AddRegisterAction::AddRegisterAction(ScriptElement* element)
    : SetupAction(element, kActionHonoursOs64 | kActionRedirectionOff) {}

Result AddRegisterAction::ParseAttributes() {
  Result result = ReadMandatory("Root", root_);
  if (result != kOk) return result;
  result = ReadMandatory("SubKey", subKey_);
  if (result != kOk) return result;
  ReadOptional("ValueName", valueName_);
  ReadOptional("ValueType", valueType_);
  result = ReadMandatory("ValueData", valueData_);
  if (result != kOk) return result;
  key64_ = ReadBool("Key64", false) ? 1 : 0;
  return kOk;
}

Result AddRegisterAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[path]"), RegistryPath(root_, subKey_, valueName_));
  return kOk;
}

Result AddRegisterAction::Run(InstallInfo*) {
  RegistryValueRef ref;
  if (!RegistryRootFromName(root_, &ref.root)) return kErrInvalidArg;
  ref.subKey = WStr(subKey_.View());
  ref.valueName = WStr(valueName_.View());
  ref.key64 = key64_ == 1;
  if (Is(valueType_, "REG_SZ")) return SetRegistryString(&ref, valueData_.WideOrEmpty());
  if (Is(valueType_, "REG_DWORD")) return SetRegistryDword(&ref, DwordFromText(valueData_.Ansi()));
  if (Is(valueType_, "REG_BINARY")) {
    std::vector<unsigned char> bytes;
    if (!BytesFromHexText(valueData_.Ansi(), &bytes)) return kErrInvalidArg;
    return SetRegistryBinary(&ref, bytes.empty() ? nullptr : bytes.data(),
                             static_cast<std::uint32_t>(bytes.size()));
  }
  return kErrInvalidArg;
}

DelRegisterAction::DelRegisterAction(ScriptElement* element)
    : SetupAction(element, kActionHonoursOs64 | kActionRedirectionOff) {}

Result DelRegisterAction::ParseAttributes() {
  Result result = ReadMandatory("Root", root_);
  if (result != kOk) return result;
  result = ReadMandatory("SubKey", subKey_);
  if (result != kOk) return result;
  ReadOptional("ValueName", valueName_);
  key64_ = ReadBool("Key64", false) ? 1 : 0;
  return kOk;
}

Result DelRegisterAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[path]"), RegistryPath(root_, subKey_, valueName_));
  text += key64_ == 1 ? WS(" m_b64Key=true") : WS(" m_b64Key=false");
  return kOk;
}

Result DelRegisterAction::Run(InstallInfo*) {
  RegistryValueRef ref;
  if (!RegistryRootFromName(root_, &ref.root)) return kErrInvalidArg;
  ref.subKey = WStr(subKey_.View());
  ref.valueName = WStr(valueName_.View());
  ref.key64 = key64_ == 1;
  if (!valueName_.Empty()) return DeleteRegistryValue(&ref);
  return DeleteRegistryKeyTree(ref.root, ref.subKey.c_str(), ref.key64);
}

RunRegFileAction::RunRegFileAction(ScriptElement* element)
    : SetupAction(element, kActionHonoursOs64 | kActionOs32OnlyUnlessOs64 | kActionRedirectionOff) {}

Result RunRegFileAction::ParseAttributes() {
  const Result result = ReadMandatory("Src", src_);
  if (result != kOk) return result;
  key64_ = ReadBool("Key64", false) ? 1 : 0;
  return kOk;
}

Result RunRegFileAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[src]"), src_);
  return kOk;
}

Result RunRegFileAction::Run(InstallInfo*) { return ImportRegFile(src_.Wide(), key64_ == 1); }
