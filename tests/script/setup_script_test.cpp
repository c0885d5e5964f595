/*
 * Tests loading, language selection, the merging of definitions, section lookup and VariableTable.
 * A SetupScript built with DetectTestLanguage reads g_language at every Load, so each case sets
 * the language it needs and then sets it back to 1. LoadResults writes each byte sequence to a
 * file for Load and also passes it to LoadFromMemory, and both must give the same result. Prepare
 * asserts that loading and expanding both succeed, and Get turns failures into "<undefined>".
 */
#include "script/setup_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "script/folders.h"
#include "script_text.h"
#include "tests/support/wide_print.h"

namespace {

// Other tests rely on this staying 1 between cases.
int g_language = 1;
int DetectTestLanguage() { return g_language; }

std::string TempPath(const char* name) {
  const char* dir = std::getenv("SETUP_BINARY_DIR");
  // Falls back to the current directory when SETUP_BINARY_DIR is unset.
  return std::string(dir ? dir : ".") + "/" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Load opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Loads and expands; expects both to succeed.
void Prepare(SetupScript& script, const std::string& text) {
  ASSERT_EQ(LoadText(script, text), kOk);
  ASSERT_EQ(script.Expand(), kOk);
}

std::string Get(const SetupScript& script, const char* name) {
  WideString out;
  if (script.GetString(name, out) != kOk) return "<undefined>";
  return FromWide(out.View());
}

TEST(SetupScriptTest, LoadResults) {
  const std::string good = ScriptText("<SetupInfo><A>1</A></SetupInfo>");
  struct Case { const char* name; std::string bytes; Result result; };
  // A UTF-8 mark and an FE FF pair are both accepted. The declaration must come first: a leading
  // comment fails like a missing declaration, with kErrNotFound. Malformed or empty input gives
  // kErrBadXml. Config is matched with its exact case and is found after another top-level
  // element.
  const Case cases[] = {
      {"plain", good, kOk},
      {"utf-8 mark", "\xEF\xBB\xBF" + good, kOk},
      {"fe ff mark", "\xFE\xFF" + good, kOk},
      {"comment first", "<!-- c -->" + good, kErrNotFound},
      {"no declaration", "<Config/>", kErrNotFound},
      {"not well-formed", ScriptText("<SetupInfo>"), kErrBadXml},
      {"empty", "", kErrBadXml},
      {"mark only", "\xEF\xBB\xBF", kErrBadXml},
      {"no Config", "<?xml version=\"1.0\"?><config/>", kErrInvalidArg},
      {"Config not first", "<?xml version=\"1.0\"?><Other/><Config/>", kOk},
  };
  for (const Case& c : cases) {
    const std::string path = TempPath("load_case.xml");
    WriteFile(path, c.bytes);
    SetupScript script;
    EXPECT_EQ(script.Load(path.c_str()), c.result) << c.name;
    EXPECT_EQ(LoadText(script, c.bytes), c.result) << c.name;
  }
  SetupScript script;
  // A missing file and a null path of either character width both give kErrCannotOpen.
  EXPECT_EQ(script.Load(TempPath("no such file.xml").c_str()), kErrCannotOpen);
  EXPECT_EQ(script.Load(static_cast<const char*>(nullptr)), kErrCannotOpen);
  EXPECT_EQ(script.Load(static_cast<const WChar*>(nullptr)), kErrCannotOpen);
}

TEST(SetupScriptTest, ByteOrderMarkChangesNothing) {
  const std::string text = ScriptText("<SetupInfo><A>x$(B)</A><B>b</B></SetupInfo>");
  SetupScript plain, marked;
  Prepare(plain, text);
  Prepare(marked, "\xEF\xBB\xBF" + text);
  EXPECT_EQ(Get(plain, "A"), "xb");
  EXPECT_EQ(Get(marked, "A"), "xb");
  // textLength does not count the mark.
  EXPECT_EQ(marked.textLength(), plain.textLength());
}

// The system's language selects each text; a text without one in that
// language shows its en_us one (counted), never nothing.
TEST(SetupScriptTest, LanguageSelectsTheTexts) {
  const std::string text = ScriptText(
      "<CustomString><Both><zh_cn>cn</zh_cn><en_us>en</en_us><zh_tw>tw</zh_tw></Both>"
      "<Chinese><zh_cn>cn</zh_cn><zh_tw>tw</zh_tw></Chinese>"
      "<Simplified><zh_cn>cn</zh_cn><en_us>en</en_us></Simplified></CustomString>");
  struct Case { int language; const char* both; const char* chinese; const char* simplified; std::size_t english; };
  // Language 0 picks zh_cn, 2 picks zh_tw, and 1 and 7 pick en_us. Chinese has no en_us, so it is
  // undefined at 1 and 7. Simplified has no zh_tw, so language 2 shows its en_us text and counts
  // one fallback; at 7 the en_us text is taken and no fallback is counted.
  for (const Case& c : {Case{0, "cn", "cn", "cn", 0}, Case{1, "en", "<undefined>", "en", 0},
                        Case{2, "tw", "tw", "en", 1}, Case{7, "en", "<undefined>", "en", 0}}) {
    g_language = c.language;
    SetupScript script(&DetectTestLanguage);
    Prepare(script, text);
    EXPECT_EQ(script.language(), c.language);
    EXPECT_EQ(Get(script, "Both"), c.both) << c.language;
    EXPECT_EQ(Get(script, "Chinese"), c.chinese) << c.language;
    EXPECT_EQ(Get(script, "Simplified"), c.simplified) << c.language;
    EXPECT_EQ(script.englishFallbacks(), c.english) << c.language;
  }
  g_language = 1;
  SetupScript script(&DetectTestLanguage);
  // A reference to a text with nothing in the script's language or in en_us makes Expand fail.
  EXPECT_EQ(LoadText(script, ScriptText("<SetupInfo><X>$(Chinese)</X></SetupInfo>"
                                        "<CustomString><Chinese><zh_cn>cn</zh_cn></Chinese></CustomString>")),
            kOk);
  EXPECT_EQ(script.Expand(), kErrNotFound);
  // The language is detected again at every Load.
  g_language = 2;
  ASSERT_EQ(LoadText(script, text), kOk);
  EXPECT_EQ(script.language(), 2);
  g_language = 1;
}

TEST(SetupScriptTest, LaterDefinitionsWithTextWin) {
  SetupScript script;
  // Name is defined in SetupInfo, CustomInfo and CustomString, and the last one with text wins.
  // Empty elements never override, so Keep stays "k", while an Empty that is only ever empty is
  // defined as "". The lowercase setupinfo is not a definition section, and ActionDescString texts
  // define variables with "$[src]" kept as it stands.
  Prepare(script, ScriptText("<SetupInfo><Name>first</Name><Empty/><Keep>k</Keep></SetupInfo>"
                             "<CustomInfo><Name>second</Name><Keep/><Keep></Keep></CustomInfo>"
                             "<CustomInfo><Empty/></CustomInfo>"
                             "<setupinfo><Name>ignored</Name></setupinfo>"
                             "<CustomString><Name><en_us>third</en_us></Name></CustomString>"
                             "<ActionDescString><File><en_us>Copy $[src]</en_us></File></ActionDescString>"
                             "<SetupInfo><Ref>$(File)</Ref></SetupInfo>"));
  EXPECT_EQ(Get(script, "Name"), "third");
  EXPECT_EQ(Get(script, "Keep"), "k");
  EXPECT_EQ(Get(script, "Empty"), "");
  EXPECT_EQ(Get(script, "File"), "Copy $[src]");
  EXPECT_EQ(Get(script, "Ref"), "Copy $[src]");
  EXPECT_EQ(Get(script, "name"), "<undefined>");
  WideString out(WS("x"));
  // An undefined name leaves the output unchanged, and a null name is also kErrNotDefined.
  EXPECT_EQ(script.GetString("Missing", out), kErrNotDefined);
  EXPECT_EQ(out.View(), U("x"));
  EXPECT_EQ(script.GetString(nullptr, out), kErrNotDefined);
}

TEST(SetupScriptTest, FindSectionOnTheExpandedDocument) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><D>C:\\x</D></SetupInfo>"
                                        "<Other/>"
                                        "<Action name='Insall'><File Dest='$(D)'/><!-- c --><DelFile/></Action>"
                                        "<Action name='Install Finish'/>"
                                        "<Extra name='Insall'/>")),
            kOk);
  // Sections come from the expanded document, so FindSection finds nothing until Expand.
  EXPECT_EQ(script.FindSection("Action", "Insall"), nullptr);  // not expanded yet
  ASSERT_EQ(script.Expand(), kOk);
  auto list = script.FindSection("Action", "Insall");
  ASSERT_NE(list, nullptr);
  // The comment is not counted, so only File and DelFile are children.
  EXPECT_EQ(list->ChildCount(), 2u);
  EXPECT_EQ(list->Parent(), nullptr);
  WideString dest;
  EXPECT_EQ(list->FirstChild()->GetAttribute("Dest", dest), kOk);
  EXPECT_EQ(dest.View(), U("C:\\x"));
  auto finish = script.FindSection("Action", "Install Finish");
  ASSERT_NE(finish, nullptr);
  EXPECT_EQ(finish->ChildCount(), 0u);
  // A null type matches any section whose name attribute matches, and both null give the first
  // section. Names and types are compared with their exact case.
  auto byName = script.FindSection(nullptr, "Insall");  // skips children without "name"
  ASSERT_NE(byName, nullptr);
  EXPECT_STREQ(byName->GetName(), "Action");
  auto other = script.FindSection("Other", nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(script.FindSection(nullptr, nullptr)->GetName(), "SetupInfo");
  EXPECT_EQ(script.FindSection("Action", "insall"), nullptr);
  EXPECT_EQ(script.FindSection("Extra", "Uninstall"), nullptr);
}

TEST(SetupScriptTest, FindSectionSearchesAtMost128Sections) {
  for (int sections : {128, 129}) {
    std::string body = "<Action name='Insall'/>";
    for (int i = 1; i < sections; ++i) body += "<S" + std::to_string(i) + "/>";
    SetupScript script;
    Prepare(script, ScriptText(body));
    // With 129 top-level sections, the search fails even though Action is the first one.
    EXPECT_EQ(script.FindSection("Action", "Insall") != nullptr, sections == 128) << sections;
  }
}

TEST(SetupScriptTest, CollectDefinitionsSetsOrAdds) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><A>new</A><B/><C>c</C></SetupInfo>")), kOk);
  VariableTable table;
  table.Append("A", "old");
  table.Append("B", "b");
  // A null document or a null table returns kOk without changes. Otherwise A is overwritten, the
  // empty B keeps "b", and the empty N is added as "". A document without Config gives
  // kErrInvalidArg.
  EXPECT_EQ(script.CollectDefinitions(nullptr, &table), kOk);
  XmlNode doc = nullptr;
  ASSERT_EQ(XmlParse("<?xml version=\"1.0\"?><Config><SetupInfo><A>new</A><B/><N/></SetupInfo></Config>", 0, &doc),
            kOk);
  // The owner frees the parsed document at the end of the test.
  XmlDocumentPtr owner(doc);
  EXPECT_EQ(script.CollectDefinitions(doc, nullptr), kOk);
  EXPECT_EQ(script.CollectDefinitions(doc, &table), kOk);
  EXPECT_EQ(*table.Find("A"), "new");
  EXPECT_EQ(*table.Find("B"), "b");
  ASSERT_NE(table.Find("N"), nullptr);
  EXPECT_EQ(*table.Find("N"), "");
  XmlNode bare = nullptr;
  ASSERT_EQ(XmlParse("<?xml version=\"1.0\"?><Other/>", 0, &bare), kOk);
  XmlDocumentPtr bareOwner(bare);
  EXPECT_EQ(script.CollectDefinitions(bare, &table), kErrInvalidArg);
}

TEST(VariableTableTest, FirstDefinitionIsSeen) {
  VariableTable table;
  table.Append("A", "1");
  table.Append("A", "2");
  table.Append("E", nullptr);
  // Appending a name already present keeps the first value, and a null value is stored as "".
  // SetOrAdd with null changes nothing, and names are matched by exact case, so the table ends
  // with the two names A and E.
  EXPECT_EQ(*table.Find("A"), "1");
  EXPECT_EQ(*table.Find("E"), "");
  table.SetOrAdd("A", nullptr);
  EXPECT_EQ(*table.Find("A"), "1");
  table.SetOrAdd("A", "3");
  table.SetOrAdd("E", "e");
  EXPECT_EQ(*table.Find("A"), "3");
  EXPECT_EQ(*table.Find("E"), "e");
  EXPECT_EQ(table.Find("a"), nullptr);
  EXPECT_EQ(table.Size(), 2u);
}

}  // namespace
