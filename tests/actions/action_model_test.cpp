/*
 * Tests the script element reader, the base setup action and the action factory through their
 * visible results. ScriptElement is checked for typed attribute reads, code-page conversion,
 * walking element children and picking localized text. ProbeAction, a SetupAction with one
 * attribute of each reading convention and counters for parsing and running, shows when Parse,
 * Describe and Execute call into a derived kind. ActionFactory is checked for registration limits
 * and for creating actions by element name.
 */
#include <gtest/gtest.h>

#include <string>

#include "actions/action_factory.h"
#include "script/script_element.h"
#include "actions/setup_action.h"
#include "sysops/platform.h"
#include "test_document.h"
#include "tests/support/wide_print.h"

namespace {

TEST(ScriptElementTest, ReadsAttributesByConvention) {
  auto doc = MakeDocument(
      "<E Text='gr\xC3\xBC\xC3\x9F' Empty='' N='42' Neg=' -7x' Big='99999999999' Bad='x1' T1='TRUE' T2='True' "
      "F1='1' F2='yes' F3='truex'/>");
  ScriptElement& e = *doc.root;
  WideString out;
  EXPECT_EQ(e.GetAttribute("Text", out), kOk);
  EXPECT_EQ(out.View(), U("gr\xC3\xBC\xC3\x9F"));
  // GetAttribute on a missing or differently cased name returns kErrNoAttribute and leaves out as
  // it was, here "keep".
  out = "keep";
  EXPECT_EQ(e.GetAttribute("Missing", out), kErrNoAttribute);
  EXPECT_EQ(out.View(), U("keep"));
  EXPECT_EQ(e.GetAttribute("text", out), kErrNoAttribute);  // names are case-sensitive

  struct IntCase { const char* name; int expected; };
  // Integer reads: ' -7x' gives -7, so leading spaces are skipped and trailing text ignored;
  // 99999999999 is clamped to 2147483647; 'x1', an empty value and a missing attribute all give
  // the default 5.
  for (const IntCase& c : {IntCase{"N", 42}, IntCase{"Neg", -7}, IntCase{"Big", 2147483647}, IntCase{"Bad", 5},
                           IntCase{"Missing", 5}, IntCase{"Empty", 5}}) {
    EXPECT_EQ(e.GetAttributeInt(c.name, 5), c.expected) << c.name;
  }
  struct BoolCase { const char* name; int expected; };
  // Booleans: 'TRUE' and 'True' read as 1; '1', 'yes', 'truex' and an empty value read as 0, and
  // only a missing attribute gives the default 7.
  for (const BoolCase& c : {BoolCase{"T1", 1}, BoolCase{"T2", 1}, BoolCase{"F1", 0}, BoolCase{"F2", 0},
                            BoolCase{"F3", 0}, BoolCase{"Empty", 0}, BoolCase{"Missing", 7}}) {
    EXPECT_EQ(e.GetAttributeBool(c.name, 7), c.expected) << c.name;
  }
  // GetAttributeRaw returns the attribute's bytes as written in this UTF-8 document, or the given
  // default when it is missing.
  EXPECT_STREQ(e.GetAttributeRaw("Text", "d"), "gr\xC3\xBC\xC3\x9F");
  EXPECT_STREQ(e.GetAttributeRaw("Missing", "d"), "d");
}

TEST(ScriptElementTest, ConvertsFromTheDocumentsCodePage) {
  // "中文" in GBK.
  auto doc = MakeDocument("<E A='\xD6\xD0\xCE\xC4'>\xD6\xD0\xCE\xC4</E>", 1, kXmlEncodingGbk);
  WideString out;
  ASSERT_EQ(doc.root->GetAttribute("A", out), kOk);
  EXPECT_EQ(out.View(), U("\xE4\xB8\xAD\xE6\x96\x87"));
  ASSERT_EQ(doc.root->GetLocalizedText(out), kOk);
  EXPECT_EQ(out.View(), U("\xE4\xB8\xAD\xE6\x96\x87"));
}

TEST(ScriptElementTest, WalksElementChildrenOnly) {
  auto doc = MakeDocument("<L>text<!-- c --><A/><B><C/></B><!-- d --><A n='2'/></L>");
  ScriptElement& list = *doc.root;
  // Only direct element children count: text and comments are skipped, and C, a grandchild, is not
  // counted.
  EXPECT_EQ(list.ChildCount(), 3u);
  ScriptElement* first = list.FirstChild();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetName(), "A");
  EXPECT_EQ(first->Parent(), &list);
  // FirstChild sets a cursor that NextChild advances; past the last child NextChild keeps
  // returning null.
  EXPECT_STREQ(list.NextChild()->GetName(), "B");
  EXPECT_STREQ(list.NextChild()->GetName(), "A");
  EXPECT_EQ(list.NextChild(), nullptr);
  EXPECT_EQ(list.NextChild(), nullptr);
  // FindChild returns the first child of that exact, case-sensitive name, and FirstChild still
  // returns the first child after the cursor has run off the end.
  EXPECT_EQ(list.FindChild("A"), first);
  EXPECT_EQ(list.FindChild("a"), nullptr);
  EXPECT_EQ(list.FindChild("B")->ChildCount(), 1u);
  EXPECT_EQ(list.FindChild("B")->FirstChild()->Parent(), list.FindChild("B"));
  EXPECT_EQ(list.FirstChild(), first);
}

TEST(ScriptElementTest, LocalizedTextFollowsTheDescriptionTags) {
  const std::string both = "<T><zh_cn>cn</zh_cn><en_us>en</en_us><zh_tw>tw</zh_tw></T>";
  struct Case { std::string xml; int language; const char* expected; };
  // Languages 0, 3, 12 and -1 select zh_cn, 1 selects en_us, 2 zh_tw, and 4 and 11 none, giving
  // empty text; a missing tag also gives empty text with kOk, the element's own text comes before
  // any tag, and of repeated tags the last wins.
  const Case cases[] = {
      {both, 0, "cn"},  {both, 1, "en"}, {both, 2, "tw"}, {both, 3, "cn"}, {both, 4, ""},
      {both, 11, ""},   {both, 12, "cn"}, {both, -1, "cn"},
      {"<T><zh_cn>cn</zh_cn></T>", 1, ""},                       // no English text
      {"<T>own<en_us>en</en_us></T>", 1, "own"},                 // own text first
      {"<T><en_us>one</en_us><en_us>two</en_us></T>", 1, "two"},  // the last one wins
      {"<T><en_us/></T>", 1, ""},
  };
  for (const Case& c : cases) {
    auto doc = MakeDocument(c.xml, c.language);
    WideString out;
    EXPECT_EQ(doc.root->GetLocalizedText(out), kOk);
    EXPECT_EQ(out.View(), U(c.expected)) << c.xml << " language " << c.language;
  }
}

// A kind with one attribute of each convention.
class ProbeAction : public SetupAction {
 public:
  explicit ProbeAction(ScriptElement* element, std::uint32_t traits = kActionPlain) : SetupAction(element, traits) {}
  WideString src, dest;
  bool wait = false;
  int count = 3;
  // parses and runs count calls into ParseAttributes and Run, so tests can see when the base class
  // makes them.
  int parses = 0;
  int runs = 0;

 protected:
  Result ParseAttributes() override {
    ++parses;
    Result r = ReadMandatory("Src", src);
    if (r != kOk) return r;
    ReadOptional("Dest", dest);
    wait = ReadBool("Wait", false);
    // The current count is the default, so a missing or non-numeric Count keeps 3.
    count = ReadInt("Count", count);
    return kOk;
  }
  Result FillDescription(WideString& text, InstallInfo*) override {
    FillPlaceholder(text, WS("$[src]"), src);
    FillPlaceholder(text, WS("$[dest]"), dest);
    // The suffix is appended after filling, so every expected description ends with it, even when
    // the template was empty.
    text += WS(" (suffix)");
    return kOk;
  }
  Result Run(InstallInfo*) override {
    ++runs;
    return kOk;
  }
};

TEST(SetupActionTest, ParseFollowsTheAttributeConventions) {
  struct Case { const char* xml; Result result; const char* src; const char* dest; bool wait; int count; };
  const Case cases[] = {
      {"<Probe Src='a' Dest='b' Wait='TRUE' Count='9'/>", kOk, "a", "b", true, 9},
      {"<Probe Src='a'/>", kOk, "a", "", false, 3},
      {"<Probe Src='a' Wait='1' Count='x'/>", kOk, "a", "", false, 3},
      {"<Probe Dest='b'/>", kErrNoAttribute, "", "", false, 3},
      {"<Probe Src='' Dest='b'/>", kErrInvalidArg, "", "", false, 3},
      {"<Probe src='a'/>", kErrNoAttribute, "", "", false, 3},
  };
  for (const Case& c : cases) {
    auto doc = MakeDocument(c.xml);
    ProbeAction action(doc.root.get());
    EXPECT_EQ(action.Parse(0), c.result) << c.xml;
    EXPECT_EQ(action.parsed(), c.result == kOk) << c.xml;
    // After a failed parse Execute returns the same error and never reaches Run.
    if (c.result != kOk) {
      EXPECT_EQ(action.Execute(nullptr), c.result) << c.xml;
      EXPECT_EQ(action.runs, 0);
      continue;
    }
    EXPECT_EQ(action.src.View(), U(c.src));
    EXPECT_EQ(action.dest.View(), U(c.dest));
    EXPECT_EQ(action.wait, c.wait);
    EXPECT_EQ(action.count, c.count);
  }
}

TEST(SetupActionTest, ParsesOnceUnlessForced) {
  auto doc = MakeDocument("<Probe Src='a'/>");
  ProbeAction action(doc.root.get());
  WideString text;
  // Parse(0) and Parse(2) after a success, and Execute, reuse the first parse; only Parse(1) runs
  // ParseAttributes again, making parses 2.
  EXPECT_EQ(action.Parse(0), kOk);
  EXPECT_EQ(action.Parse(0), kOk);
  EXPECT_EQ(action.Parse(2), kOk);
  EXPECT_EQ(action.Execute(nullptr), kOk);
  EXPECT_EQ(action.parses, 1);
  EXPECT_EQ(action.Parse(1), kOk);
  EXPECT_EQ(action.parses, 2);
  EXPECT_EQ(action.runs, 1);
}

TEST(SetupActionTest, DescribeFillsTheTemplate) {
  struct Case { const char* templ; const char* attrs; int language; Result result; const char* text; };
  // Each $[src] and $[dest] is replaced wherever it occurs; other or differently cased
  // placeholders stay, an empty Dest leaves nothing, and replaced values are not scanned again, so
  // '$[src]!' stays. No template for the element's name gives kErrNoDescription and a failed parse
  // its own error, both leaving text as "old".
  const Case cases[] = {
      {"<Probe><en_us>Copy $[src] to $[dest], $[src]</en_us></Probe>", "Src='a' Dest='b'", 1, kOk,
       "Copy a to b, a (suffix)"},
      {"<Probe><en_us>Keep $[Src] $[other]</en_us></Probe>", "Src='a'", 1, kOk, "Keep $[Src] $[other] (suffix)"},
      {"<Probe><en_us>[$[dest]]</en_us></Probe>", "Src='a'", 1, kOk, "[] (suffix)"},
      {"<Probe><en_us>x</en_us></Probe>", "Src='$[src]'", 1, kOk, "x (suffix)"},
      {"<Probe><en_us>$[src]</en_us></Probe>", "Src='$[src]!'", 1, kOk, "$[src]! (suffix)"},
      {"<Probe><zh_cn>cn $[src]</zh_cn></Probe>", "Src='a'", 1, kOk, " (suffix)"},
      {"<Probe><zh_cn>cn $[src]</zh_cn></Probe>", "Src='a'", 3, kOk, "cn a (suffix)"},
      {"<Probe><zh_cn>cn $[src]</zh_cn></Probe>", "Src='a'", 7, kOk, " (suffix)"},
      {"<Other><en_us>x</en_us></Other>", "Src='a'", 1, kErrNoDescription, "old"},
      {"<Probe><en_us>x</en_us></Probe>", "Dest='a'", 1, kErrNoAttribute, "old"},
  };
  for (const Case& c : cases) {
    // The template is the child of ActionDescString named like the action's element, read in the
    // language both documents were made with.
    auto descriptions = MakeDocument(std::string("<ActionDescString>") + c.templ + "</ActionDescString>", c.language);
    auto element = MakeDocument(std::string("<Probe ") + c.attrs + "/>", c.language);
    ProbeAction action(element.root.get());
    WideString text;
    text = "old";
    EXPECT_EQ(action.Describe(descriptions.root.get(), nullptr, text), c.result) << c.templ;
    EXPECT_EQ(text.View(), U(c.text)) << c.templ << " language " << c.language;
  }
}

TEST(SetupActionTest, FillPlaceholderLeavesAnEmptyDescription) {
  WideString text;
  SetupAction::FillPlaceholder(text, WS("$[src]"), WideString(WS("x")));
  EXPECT_TRUE(text.Empty());
}

TEST(SetupActionTest, OsRuleDecidesWhetherTheKindRuns) {
  struct Case { const char* os; std::uint32_t traits; bool runs64; bool runs32; };
  // With kActionHonoursOs64, os='os64' limits the kind to 64-bit systems, matched case-sensitively
  // so 'OS64' has no effect; adding kActionOs32OnlyUnlessOs64 makes any other os value, or none,
  // run only on 32-bit; kActionPlain ignores os.
  const Case cases[] = {
      {"os='os64'", kActionHonoursOs64, true, false},
      {"os='OS64'", kActionHonoursOs64, true, true},
      {"", kActionHonoursOs64, true, true},
      {"os='os32'", kActionHonoursOs64, true, true},
      {"os='os64'", kActionPlain, true, true},
      {"os='os64'", kActionHonoursOs64 | kActionOs32OnlyUnlessOs64, true, false},
      {"", kActionHonoursOs64 | kActionOs32OnlyUnlessOs64, false, true},
      {"os='x'", kActionHonoursOs64 | kActionOs32OnlyUnlessOs64, false, true},
  };
  for (const Case& c : cases) {
    auto doc = MakeDocument(std::string("<Probe Src='a' ") + c.os + "/>");
    for (bool os64 : {true, false}) {
#if SETUP_PLATFORM_WINDOWS
      if (os64 != IsNativeOs64()) continue;  // the system decides
#else
      SetHostTargetOs64(os64);
#endif
      ProbeAction action(doc.root.get(), c.traits);
      EXPECT_EQ(action.Execute(nullptr), kOk);
      EXPECT_EQ(action.runs, (os64 ? c.runs64 : c.runs32) ? 1 : 0) << c.os << " traits " << c.traits << " os64 " << os64;
    }
  }
#if !SETUP_PLATFORM_WINDOWS
  // Puts the shared host target back to 64-bit, since the loop's last pass left it at 32-bit and
  // the setting outlives this test.
  SetHostTargetOs64(true);
#endif
}

TEST(SetupActionTest, RedirectionIsOffWhileTheActionExists) {
  // The switch itself is the platform layer's (tested there); here the
  // action must pair its switch-off with a restore and survive repeats.
  auto doc = MakeDocument("<Probe Src='a'/>");
  for (int i = 0; i < 3; ++i) {
    ProbeAction action(doc.root.get(), kActionRedirectionOff);
    EXPECT_EQ(action.Execute(nullptr), kOk);
  }
}

std::unique_ptr<SetupAction> MakeProbe(ScriptElement* e) { return std::make_unique<ProbeAction>(e); }
// MakeNull creates nothing; registered second under the same name, it shows which registration
// Create uses.
std::unique_ptr<SetupAction> MakeNull(ScriptElement*) { return nullptr; }

TEST(ActionFactoryTest, RegistersAndCreatesByExactName) {
  // false starts the factory empty; the default constructor, used in the last test, loads the
  // built-in kinds.
  ActionFactory factory(false);
  EXPECT_EQ(factory.Count(), 0u);
  // Register returns 0 for a null or empty name or a null creator, and 1 when it accepts,
  // including a duplicate name whose creator is never called.
  EXPECT_EQ(factory.Register(nullptr, &MakeProbe), 0);
  EXPECT_EQ(factory.Register("", &MakeProbe), 0);
  EXPECT_EQ(factory.Register("Probe", nullptr), 0);
  EXPECT_EQ(factory.Register("Probe", &MakeProbe), 1);
  EXPECT_EQ(factory.Register("Probe", &MakeNull), 1);  // never reached: the first entry wins
  const std::string longName(70, 'N');
  EXPECT_EQ(factory.Register(longName.c_str(), &MakeProbe), 1);

  // A 70-character name is kept as its first 64 characters, so only the 64-character element is
  // found; names match case-sensitively, so probe finds nothing.
  auto doc = MakeDocument("<L><Probe Src='a'/><probe/><" + longName + "/><" + longName.substr(0, 64) + "/></L>");
  ScriptElement* e = doc.root->FirstChild();
  EXPECT_NE(factory.Create(e), nullptr);
  EXPECT_EQ(factory.Create(doc.root->NextChild()), nullptr);
  EXPECT_EQ(factory.Create(doc.root->NextChild()), nullptr);  // 65th character dropped at registration
  EXPECT_NE(factory.Create(doc.root->NextChild()), nullptr);
  EXPECT_EQ(factory.Create(nullptr), nullptr);
}

TEST(ActionFactoryTest, HoldsAtMost256Entries) {
  ActionFactory factory(false);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(factory.Register(("K" + std::to_string(i)).c_str(), &MakeProbe), 1);
  }
  // The 257th registration returns 0 and the count stays 256.
  EXPECT_EQ(factory.Register("More", &MakeProbe), 0);
  EXPECT_EQ(factory.Count(), 256u);
}

TEST(ActionFactoryTest, BuiltinKindsInTheirOrder) {
  const char* const names[] = {"KillProcess", "StartProcess",  "File",           "DelFile",
                               "DelDir",      "CreateShortcut", "AddRegister",   "RunRegFile",
                               "DelRegister", "AddTrustedSite", "DelTrustedSite", "RegCertFile",
                               "UnRegCert",   "UnRegCertFile",  "SetAppTaskScheduler"};
  std::size_t count = 0;
  const ActionKind* const* kinds = BuiltinActionKinds(&count);
  ASSERT_EQ(count, std::size(names));
  std::size_t available = 0;
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_STREQ(kinds[i]->name, names[i]);
    EXPECT_LE(std::string(kinds[i]->name).size(), ActionFactory::kMaxNameLength);
    // Kinds without a create function are listed but not loaded, so the default factory's Count
    // equals the number of kinds that have one.
    if (kinds[i]->create) ++available;
  }
  EXPECT_EQ(ActionFactory().Count(), available);
}

}  // namespace
