// The definitions of the action kinds say what the engine does: for every
// kind, what the definition calls needed is refused when absent or empty,
// what it calls optional is accepted empty, and its placeholders are the
// ones Describe fills. The check and the script reference rely on this.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "actions/action_factory.h"
#include "actions/action_kind.h"
#include "test_document.h"

namespace {

// A value of the attribute's kind that the engine accepts.
std::string GoodValue(const AttributeDef& def) {
  switch (def.kind) {
    case ValueKind::kBoolean: return "true";
    case ValueKind::kDecimal: return "1";
    case ValueKind::kEnumeration: return def.values[0];
    case ValueKind::kVersion: return "1.0.0.1";
    case ValueKind::kPath: return "C:\\Folder\\file.txt";
    case ValueKind::kText: break;
  }
  return "x";
}

// Needed in an element that gives every other needed attribute.
bool NeededInFullElement(const AttributeDef& def, const ActionKind& kind) {
  if (def.need == Need::kMandatory) return true;
  if (def.need != Need::kMandatoryWhen) return false;
  if (!def.when.equals) return true;  // needed when the other is absent: give this one instead
  const AttributeDef* other = kind.FindAttribute(def.when.attribute);
  return other && GoodValue(*other) == def.when.equals;
}

// Every attribute a full element of the kind carries, each with a good value.
std::map<std::string, std::string> FullAttributes(const ActionKind& kind) {
  std::map<std::string, std::string> full;
  for (std::size_t a = 0; a < kind.attributeCount; ++a) {
    const AttributeDef& def = *kind.attributes[a].attribute;
    if (NeededInFullElement(def, kind)) full[def.name] = GoodValue(def);
  }
  return full;
}

std::string Element(const char* name, const std::map<std::string, std::string>& attributes) {
  std::string xml = std::string("<") + name;
  for (const auto& [attribute, value] : attributes) xml += " " + attribute + "=\"" + value + "\"";
  return xml + "/>";
}

Result ParseOf(const std::string& xml) {
  TestDocument doc = MakeDocument(xml);
  if (!doc.root) return 0xFFFFFFFF;
  std::unique_ptr<SetupAction> action = ActionFactory().Create(doc.root.get());
  if (!action) return 0xFFFFFFFE;
  return action->Parse(1);
}

TEST(KindDefinitionsTest, EveryKindHasItsDefinition) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  ASSERT_EQ(count, 15u);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    EXPECT_EQ(FindBuiltinActionKind(kind.name), &kind);
    ASSERT_NE(kind.attributes, nullptr) << kind.name;
    ASSERT_NE(kind.placeholders, nullptr) << kind.name;
    ASSERT_GT(kind.placeholderCount, 0u) << kind.name;
    for (std::size_t p = 0; p < kind.placeholderCount; ++p) {
      EXPECT_NE(kind.placeholders[p].name, nullptr) << kind.name;
      // Filled from a member or from what a member function makes of them: one of the two.
      EXPECT_NE(kind.placeholders[p].value == nullptr, kind.placeholders[p].shown == nullptr) << kind.name << " " << p;
    }
    EXPECT_NE(kind.lists, 0) << kind.name;
    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeDef& def = *kind.attributes[a].attribute;
      EXPECT_EQ(kind.FindAttribute(def.name), &def) << kind.name << " " << def.name;
      EXPECT_EQ(def.kind == ValueKind::kEnumeration, def.values != nullptr) << kind.name << " " << def.name;
      if (def.need == Need::kMandatoryWhen) {
        EXPECT_NE(kind.FindAttribute(def.when.attribute), nullptr) << def.name;
        if (def.unless.attribute) {
          EXPECT_NE(kind.FindAttribute(def.unless.attribute), nullptr) << def.name;
        }
      }
    }
  }
  EXPECT_EQ(FindBuiltinActionKind("file"), nullptr);
  EXPECT_EQ(FindBuiltinActionKind(nullptr), nullptr);
}

TEST(KindDefinitionsTest, NeedsAreWhatTheEngineReads) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    const std::map<std::string, std::string> full = FullAttributes(kind);
    ASSERT_EQ(ParseOf(Element(kind.name, full)), kOk) << Element(kind.name, full);

    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeDef& def = *kind.attributes[a].attribute;
      std::map<std::string, std::string> attributes = full;
      attributes[def.name] = "";
      const Result empty = ParseOf(Element(kind.name, attributes));
      if (def.need == Need::kOptional) {
        EXPECT_EQ(empty, kOk) << kind.name << " " << def.name << " empty";
      } else {
        EXPECT_EQ(empty, kErrInvalidArg) << kind.name << " " << def.name << " empty";
      }
      attributes.erase(def.name);
      const Result absent = ParseOf(Element(kind.name, attributes));
      if (full.count(def.name) && def.need == Need::kMandatory) {
        EXPECT_EQ(absent, kErrNoAttribute) << kind.name << " " << def.name << " absent";
      } else if (full.count(def.name)) {
        EXPECT_NE(absent, kOk) << kind.name << " " << def.name << " absent";
      } else {
        EXPECT_EQ(absent, kOk) << kind.name << " " << def.name << " absent";
      }
    }
  }
}

std::vector<const AttributeDef*> g_read;
void KeepRead(const AttributeDef& attribute) { g_read.push_back(&attribute); }

// Every attribute of the kind, each with a good value.
std::map<std::string, std::string> AllAttributes(const ActionKind& kind) {
  std::map<std::string, std::string> all;
  for (std::size_t a = 0; a < kind.attributeCount; ++a) {
    const AttributeDef& def = *kind.attributes[a].attribute;
    all[def.name] = GoodValue(def);
  }
  return all;
}

// The definitions the kind's action reads while it parses each of `elements`.
std::vector<const AttributeDef*> ReadsParsing(const std::vector<std::string>& elements) {
  g_read.clear();
  SetAttributeReadObserver(KeepRead);
  for (const std::string& element : elements) ParseOf(element);
  SetAttributeReadObserver(nullptr);
  return g_read;
}

// A kind reads only the attributes its table lists: one read without being
// listed is one check, plan and the reference never see. (The action base
// reads "os" for every kind that honours it through one definition; a kind
// lists it with its own meaning, so names are compared.)
TEST(KindDefinitionsTest, EveryAttributeReadIsInItsKindsTable) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    const std::vector<const AttributeDef*> read =
        ReadsParsing({Element(kind.name, FullAttributes(kind)), Element(kind.name, AllAttributes(kind))});
    for (const AttributeDef* def : read) {
      const AttributeDef* listed = kind.FindAttribute(def->name);
      EXPECT_NE(listed, nullptr) << kind.name << " reads " << def->name << ", which its table lacks";
      if (listed) {
        EXPECT_EQ(listed->kind, def->kind) << kind.name << " " << def->name;
      }
    }
  }
}

// The other way round: a row that names a member is read into it. With
// every attribute given, the action reads each such row.
TEST(KindDefinitionsTest, EveryRowWithAMemberIsRead) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    const std::vector<const AttributeDef*> read = ReadsParsing({Element(kind.name, AllAttributes(kind))});
    for (std::size_t a = 0; a < kind.attributeCount; ++a) {
      const AttributeField& row = kind.attributes[a];
      if (!row.text && !row.number) continue;
      EXPECT_NE(std::find(read.begin(), read.end(), row.attribute), read.end())
          << kind.name << " does not read " << row.attribute->name << ", which its table gives a member";
    }
  }
}

TEST(KindDefinitionsTest, PlaceholdersAreTheOnesDescribeFills) {
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const ActionKind& kind = *kinds[i];
    const std::map<std::string, std::string> full = FullAttributes(kind);
    std::string template_text;
    for (std::size_t p = 0; p < kind.placeholderCount; ++p)
      template_text += std::string(kind.placeholders[p].name) + "|";
    template_text += "$[unknown]";
    TestDocument descriptions = MakeDocument(std::string("<ActionDescString><") + kind.name + "><en_us>" +
                                             template_text + "</en_us></" + kind.name + "></ActionDescString>");
    TestDocument element = MakeDocument(Element(kind.name, full));
    ASSERT_TRUE(descriptions.root && element.root) << kind.name;
    std::unique_ptr<SetupAction> action = ActionFactory().Create(element.root.get());
    ASSERT_NE(action, nullptr) << kind.name;
    WideString text;
    ASSERT_EQ(action->Describe(descriptions.root.get(), nullptr, text), kOk) << kind.name;
    const std::string described = text.Narrow() ? text.Narrow() : "";
    for (std::size_t p = 0; p < kind.placeholderCount; ++p)
      EXPECT_EQ(described.find(kind.placeholders[p].name), std::string::npos) << kind.name << ": " << described;
    EXPECT_NE(described.find("$[unknown]"), std::string::npos) << kind.name << ": " << described;
  }
}

}  // namespace
