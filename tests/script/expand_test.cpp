/*
 * Checks how SetupScript turns loaded script text into resolved variables: LoadText parses a
 * Config document, DefineBuiltinVariables adds machine and run values from a folder provider, and
 * Expand replaces $(name) references until none are left. Get reads a value through GetString,
 * while Raw reads the stored definition from the variable table, so comparing the two shows
 * whether a value was expanded or kept as written. The tests pin down the call order, the result
 * codes and fault texts of failed expansions, the limit of twice the script's length, and how
 * built-in values are inserted literally and in the script's code page.
 */
#include <gtest/gtest.h>

#include <string>

#include "script/folders.h"
#include "script/setup_script.h"
#include "script_text.h"
#include "tests/support/wide_print.h"

namespace {

// Gives one comparable string for any GetString failure, so a missing value and a defined one can
// be checked with the same EXPECT_EQ.
std::string Get(const SetupScript& script, const char* name) {
  WideString out;
  if (script.GetString(name, out) != kOk) return "<undefined>";
  return FromWide(out.View());
}

// Reads the table without conversion, so the result is the definition as stored; after Expand, Log
// still reads "$(InstallDir)\\log" here while Get returns the resolved path.
std::string Raw(const SetupScript& script, const char* name) {
  const std::string* value = script.variables().Find(name);
  return value ? *value : "<undefined>";
}

// Returns the load result when loading fails, so a case sees the load error rather than a code
// from Expand on an unloaded script.
Result LoadAndExpand(SetupScript& script, const std::string& text) {
  const Result loaded = LoadText(script, text);
  if (loaded != kOk) return loaded;
  return script.Expand();
}

// Only the five XML special characters are escaped. Text that already spells one of the five
// entities exactly is left alone, while "&ampx", "&lt" without a semicolon, the numeric "&#60;"
// and a bare "&" each get their ampersand escaped.
TEST(EscapeXmlTextTest, EscapesOnlyWhatNeedsIt) {
  struct Case { const char* text; const char* escaped; };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\"b'c<d>e", "a&quot;b&apos;c&lt;d&gt;e"},
      {"A&B", "A&amp;B"},
      {"&amp;&lt;&gt;&quot;&apos;", "&amp;&lt;&gt;&quot;&apos;"},
      {"&ampx &lt &#60; &", "&amp;ampx &amp;lt &amp;#60; &amp;"},
  };
  for (const Case& c : cases) {
    // The "old" seed shows that a successful call replaces the output rather than appending to it.
    std::string out = "old";
    EXPECT_TRUE(EscapeXmlText(c.text, &out));
    EXPECT_EQ(out, c.escaped);
  }
  // A null text or a null output returns false, and a null text leaves the existing output as it
  // was.
  std::string out = "old";
  EXPECT_FALSE(EscapeXmlText(nullptr, &out));
  EXPECT_EQ(out, "old");
  EXPECT_FALSE(EscapeXmlText("x", nullptr));
}

// ProductName refers to Brand, which is defined later in CustomString. Title refers to
// ProductName, and InstallDir mixes the pf32 built-in with two CustomInfo values, so the result
// needs more than one pass. The reference inside the comment must resolve too.
TEST(ExpandTest, ReferencesResolveOverSeveralPasses) {
  SetupScript script;
  TableFolderProvider folders;
  ASSERT_EQ(LoadText(script, ScriptText(
                                 "<SetupInfo><ProductName>$(Brand)</ProductName>"
                                 "<InstallDir>$(pf32)\\$(Shared)\\$(Private)</InstallDir></SetupInfo>"
                                 "<CustomInfo><Shared>Acme</Shared><Private>Tool</Private>"
                                 "<Log>$(InstallDir)\\log</Log></CustomInfo>"
                                 "<CustomString><Brand><en_us>Acme Tool</en_us></Brand>"
                                 "<Title><en_us>Install $(ProductName)</en_us></Title></CustomString>"
                                 "<Action name='Insall'><File Dest='$(InstallDir)' Note='$(srcroot)\\pkg'/></Action>"
                                 "<!-- made for $(ProductName) -->")),
            kOk);
  // The built-ins must exist before Expand or $(pf32) and $(srcroot) would be undefined. srcroot
  // ends in a backslash and the Note text adds another, which gives the doubled backslash at the
  // end of Note.
  ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\Work\\", folders));
  ASSERT_EQ(script.Expand(), kOk);
  EXPECT_EQ(Get(script, "InstallDir"), "C:\\Program Files (x86)\\Acme\\Tool");
  EXPECT_EQ(Get(script, "Log"), "C:\\Program Files (x86)\\Acme\\Tool\\log");
  EXPECT_EQ(Get(script, "Title"), "Install Acme Tool");
  // The table keeps the definition as written; only GetString sees the expanded value.
  EXPECT_EQ(Raw(script, "Log"), "$(InstallDir)\\log");
  // FindSection returns a node of the expanded document, so attribute values such as Note are
  // already resolved.
  auto list = script.FindSection("Action", "Insall");
  ASSERT_NE(list, nullptr);
  WideString value;
  ASSERT_EQ(list->FirstChild()->GetAttribute("Note", value), kOk);
  EXPECT_EQ(value.View(), U("C:\\Temp\\Work\\\\pkg"));
}

// The fault text is compared only when a case gives one or when the case succeeds, in which case
// expansionFault must be empty.
TEST(ExpandTest, FailuresAndTheirCodes) {
  // Names of 127 and 128 bytes bracket the limit: 127 resolves, while 128 fails as kErrNotFound
  // with its own fault text.
  const std::string name127(127, 'n'), name128(128, 'n');
  struct Case { const char* name; std::string body; Result result; const char* fault = ""; };
  const Case cases[] = {
      {"undefined", "<SetupInfo><A>$(B)</A></SetupInfo>", kErrNotFound, "$(B) is not defined, line 3"},
      {"unclosed", "<SetupInfo>\n<A>$(A</A></SetupInfo>", kErrNotFound, "\"$(\" without a closing \")\", line 4"},
      {"undefined in comment", "<!-- $(Nope) --><SetupInfo><A>a</A></SetupInfo>", kErrNotFound,
       "$(Nope) is not defined, line 3"},
      {"defined in comment", "<!-- $(A) --><SetupInfo><A>a</A></SetupInfo>", kOk},
      {"case differs", "<SetupInfo><A>$(a)</A></SetupInfo>", kErrNotFound},
      {"name of 127", "<SetupInfo><" + name127 + ">v</" + name127 + "><A>$(" + name127 + ")</A></SetupInfo>", kOk},
      {"name of 128", "<SetupInfo><" + name128 + ">v</" + name128 + "><A>$(" + name128 + ")</A></SetupInfo>",
       kErrNotFound, "a variable name of 128 bytes or more, line 3"},
      {"spaces in the name", "<SetupInfo><A>$( A)</A></SetupInfo>", kErrNotFound},
      {"placeholder", "<SetupInfo><A>$[src] $ ( $</A></SetupInfo>", kOk},
      {"self reference", "<SetupInfo><A>$(A)</A></SetupInfo>", kErrBufferTooSmall,
       "a definition refers to itself: its expansion never ends"},
      {"cycle", "<SetupInfo><A>$(B)</A><B>$(C)</B><C>$(A)</C></SetupInfo>", kErrBufferTooSmall},
      {"growing", "<SetupInfo><A>x$(A)</A></SetupInfo>", kErrBufferTooSmall},
      {"growing pair", "<SetupInfo><A>$(B)$(B)</A><B>$(A)</B></SetupInfo>", kErrBufferTooSmall},
      {"cycle only in the definitions", "<SetupInfo><A>$(B)</A><B>$(A)</B></SetupInfo>", kErrBufferTooSmall},
      {"value breaks the XML", "<SetupInfo><A>&lt;x</A></SetupInfo><B a='$(A)'/>", kOk},
      {"entity passes through", "<SetupInfo><A>&amp;lt;</A><B>$(A)</B></SetupInfo><X>$(B)</X>", kOk},
  };
  for (const Case& c : cases) {
    SetupScript script;
    EXPECT_EQ(LoadAndExpand(script, ScriptText(c.body)), c.result) << c.name;
    // After any failed expansion there is no document left to search, not even its first section.
    if (c.result != kOk) {
      EXPECT_EQ(script.FindSection(nullptr, nullptr), nullptr) << c.name;
    }
    if (*c.fault || c.result == kOk) {
      EXPECT_EQ(script.expansionFault(), c.fault) << c.name;
    }
  }
  // Expand with nothing loaded gives kErrNotFound. With a document that has no Config, Load and
  // Expand both give kErrInvalidArg.
  SetupScript empty;
  EXPECT_EQ(empty.Expand(), kErrNotFound);
  SetupScript noConfig;
  EXPECT_EQ(LoadText(noConfig, "<?xml version=\"1.0\"?><Other/>"), kErrInvalidArg);
  EXPECT_EQ(noConfig.Expand(), kErrInvalidArg);
}

// Entities are decoded once when the script is read. V becomes the plain characters, and Lt's
// "&amp;lt;" becomes the text "&lt;". The quotes in V must not end the A or B attribute they are
// inserted into, since both come back equal to v.
TEST(ExpandTest, SpecialCharactersComeBackUnchanged) {
  SetupScript script;
  ASSERT_EQ(LoadAndExpand(script, ScriptText("<SetupInfo><V>a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;</V>"
                                             "<Lt>x&amp;lt;y</Lt><Ref>$(V)</Ref><LtRef>$(Lt)</LtRef></SetupInfo>"
                                             "<Action name='L'><E A=\"$(V)\" B='$(V)'/></Action>")),
            kOk);
  const std::string v = "a&b <c> \"d\" 'e'";
  EXPECT_EQ(Get(script, "V"), v);
  EXPECT_EQ(Get(script, "Ref"), v);
  EXPECT_EQ(Get(script, "Lt"), "x&lt;y");
  EXPECT_EQ(Get(script, "LtRef"), "x<y");  // an entity in a value is inserted as it stands
  auto list = script.FindSection("Action", "L");
  ASSERT_NE(list, nullptr);
  WideString a, b;
  ASSERT_EQ(list->FirstChild()->GetAttribute("A", a), kOk);
  ASSERT_EQ(list->FirstChild()->GetAttribute("B", b), kOk);
  EXPECT_EQ(FromWide(a.View()), v);
  EXPECT_EQ(FromWide(b.View()), v);
}

TEST(ExpandTest, ExpandedTextMayNotOutgrowTwiceTheScript) {
  // Two references to a value of L bytes in a script of N = b + L + 8
  // bytes expand to b + 3L bytes; with its terminating zero that may take
  // at most 2N bytes, so L = b + 15 is the longest value that fits.
  const std::size_t b = ScriptText("<SetupInfo><A></A></SetupInfo><X></X>").size();
  // With L = b + 15 the expansion fits and gives kOk; one more byte gives kErrBufferTooSmall.
  for (std::size_t length : {b + 15, b + 16}) {
    const std::string text =
        ScriptText("<SetupInfo><A>" + std::string(length, 'v') + "</A></SetupInfo><X>$(A)$(A)</X>");
    // The value adds L bytes and the two references "$(A)$(A)" add the other 8.
    ASSERT_EQ(text.size(), b + length + 8);
    SetupScript script;
    EXPECT_EQ(LoadAndExpand(script, text), length == b + 15 ? kOk : kErrBufferTooSmall) << length;
  }
}

// os64 decides the x86 folders. On a 64-bit target, pf32 and sys32 are the x86 folders and pf64
// and sys64 the native ones. On a 32-bit target each pair names the same folder. pf and sys repeat
// pf32 and sys32.
TEST(BuiltinVariablesTest, TargetsDecideTheFolders) {
  struct Case { bool os64; const char* pf32; const char* pf64; const char* sys32; const char* sys64; };
  const Case cases[] = {
      {true, "C:\\Program Files (x86)", "C:\\Program Files", "C:\\Windows\\SysWOW64", "C:\\Windows\\system32"},
      {false, "C:\\Program Files", "C:\\Program Files", "C:\\Windows\\system32", "C:\\Windows\\system32"},
  };
  for (const Case& c : cases) {
    FolderTarget target;
    target.os64 = c.os64;
    target.userName = WS("Ann");
    target.programPath = WS("D:\\dl\\setup.exe");
    target.localDate = WS("20260305");
    // The provider answers every folder from the target's fields and its own table, not from the
    // running system.
    TableFolderProvider folders(target);
    SetupScript script;
    ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><A>a</A></SetupInfo>")), kOk);
    ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\W\\", folders));
    struct Value { const char* name; const char* value; };
    const Value values[] = {
        {"pf32", c.pf32},
        {"pf", c.pf32},
        {"pf64", c.pf64},
        {"sys32", c.sys32},
        {"sys", c.sys32},
        {"sys64", c.sys64},
        {"win", "C:\\Windows"},
        {"userappdata", "C:\\Users\\Ann\\AppData\\Roaming"},
        {"commonappdata", "C:\\ProgramData"},
        {"usercommon", "C:\\Users\\Public\\"},
        {"userprograms", "C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"commonprograms", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"srcroot", "C:\\Temp\\W\\"},
        {"userdesktop", "C:\\Users\\Ann\\Desktop"},
        {"commondesktop", "C:\\Users\\Public\\Desktop"},
        {"srcexe", "D:\\dl\\setup.exe"},
        {"language", "1"},
        {"installdate", "20260305"},
    };
    for (const Value& v : values) {
      // Get and Raw agree because built-ins are stored already final, with nothing to expand.
      EXPECT_EQ(Get(script, v.name), v.value) << v.name << " os64 " << c.os64;
      EXPECT_EQ(Raw(script, v.name), v.value) << v.name;
    }
  }
}

// DateText always gives eight digits. A year too large for four digits is written as zeros, and a
// negative year with zero month and day gives all zeros.
TEST(BuiltinVariablesTest, InstallDateIsEightDigits) {
  struct Case { int year, month, day; const char* text; };
  for (const Case& c : {Case{2026, 3, 5, "20260305"}, Case{1999, 12, 31, "19991231"}, Case{10000, 1, 1, "00000101"},
                        Case{-1, 0, 0, "00000000"}}) {
    EXPECT_EQ(FromWide(DateText(c.year, c.month, c.day)), c.text) << c.year;
  }
  // Without a date of its own, a target's is today's.
  const std::string today = FromWide(TableFolderProvider().LocalDate());
  ASSERT_EQ(today.size(), 8u) << today;
  EXPECT_EQ(today.find_first_not_of("0123456789"), std::string::npos) << today;
  EXPECT_GE(today, "20260101");
}

// The derived folders replace only certain spellings. pf64 drops " (x86)" but keeps " (X86)".
// sys32 turns "System32" and "system32" into "SysWow64" but leaves "SYSTEM32". sys64 turns
// "SysWow64" into "System32" but leaves "SysWOW64".
TEST(BuiltinVariablesTest, ReplacementsAreCaseSensitive) {
  TableFolderProvider folders;
  folders.SetFolder(kFolderProgramFiles, WS("C:\\Program Files (x86)\\Program Files (X86)"));
  folders.SetFolder(kFolderSystemX86, WS("C:\\W\\System32\\system32\\SYSTEM32"));
  folders.SetFolder(kFolderSystem, WS("C:\\W\\SysWow64\\SysWOW64"));
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("")), kOk);
  ASSERT_TRUE(script.DefineBuiltinVariables("R\\", folders));
  EXPECT_EQ(Get(script, "pf64"), "C:\\Program Files\\Program Files (X86)");
  EXPECT_EQ(Get(script, "sys32"), "C:\\W\\SysWow64\\SysWow64\\SYSTEM32");
  EXPECT_EQ(Get(script, "sys64"), "C:\\W\\System32\\SysWOW64");
}

// A failing call keeps every value it defined before the failure. A null or empty srcroot defines
// nothing. An empty Windows folder stops after sys64 was defined but before win.
TEST(BuiltinVariablesTest, FailuresKeepWhatWasDefined) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("")), kOk);
  TableFolderProvider folders;
  EXPECT_FALSE(script.DefineBuiltinVariables(static_cast<const char*>(nullptr), folders));
  EXPECT_FALSE(script.DefineBuiltinVariables(static_cast<const WChar*>(nullptr), folders));
  EXPECT_FALSE(script.DefineBuiltinVariables("", folders));
  EXPECT_EQ(Get(script, "pf"), "<undefined>");
  folders.SetFolder(kFolderWindows, WStr());
  EXPECT_FALSE(script.DefineBuiltinVariables("R\\", folders));
  EXPECT_EQ(Get(script, "sys64"), "C:\\Windows\\system32");
  EXPECT_EQ(Get(script, "win"), "<undefined>");

  struct Case { const WChar* desktop; bool ok; const char* usercommon; };
  // 3 + 257 gives a 260-character desktop path, which fails.
  const WStr tooLong = WS("C:\\") + WStr(257, WChar('d'));
  // usercommon is the common desktop's parent folder with a trailing backslash. A path without a
  // backslash, a lone backslash or the long path fails and leaves usercommon undefined, while
  // commonappdata, defined earlier, stays.
  const Case cases[] = {
      {WS("C:\\Users\\Public\\Desktop\\"), true, "C:\\Users\\Public\\"},
      {WS("C:\\Desktop"), true, "C:\\"},
      {WS("Desktop"), false, ""},
      {WS("\\"), false, ""},
      {tooLong.c_str(), false, ""},
  };
  for (const Case& c : cases) {
    TableFolderProvider f;
    f.SetFolder(kFolderCommonDesktop, c.desktop);
    SetupScript s;
    ASSERT_EQ(LoadText(s, ScriptText("")), kOk);
    EXPECT_EQ(s.DefineBuiltinVariables("R\\", f), c.ok) << FromWide(c.desktop);
    if (c.ok) {
      EXPECT_EQ(Get(s, "usercommon"), c.usercommon);
    } else {
      EXPECT_EQ(Get(s, "usercommon"), "<undefined>");
      EXPECT_EQ(Get(s, "commonappdata"), "C:\\ProgramData");
    }
  }
  // An empty program path also makes DefineBuiltinVariables return false.
  TableFolderProvider noProgram;
  noProgram.SetProgramPath(WStr());
  EXPECT_FALSE(script.DefineBuiltinVariables("R\\", noProgram));
}

// A script definition with text replaces a built-in only when Expand runs. The empty <win/> does
// not replace anything, so $(win) still gives the folder.
TEST(BuiltinVariablesTest, ScriptDefinitionsWithTextReplaceThem) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<CustomInfo><pf>D:\\Apps</pf><win/></CustomInfo>"
                                        "<SetupInfo><Dir>$(pf)|$(win)</Dir></SetupInfo>")),
            kOk);
  TableFolderProvider folders;
  ASSERT_TRUE(script.DefineBuiltinVariables("R\\", folders));
  EXPECT_EQ(Get(script, "pf"), "C:\\Program Files (x86)");  // until Expand
  ASSERT_EQ(script.Expand(), kOk);
  EXPECT_EQ(Get(script, "pf"), "D:\\Apps");
  EXPECT_EQ(Get(script, "Dir"), "D:\\Apps|C:\\Windows");
}

// A built-in value is a fact of the machine or the run (a user name in a
// folder, the program's own path): it is inserted as it stands, never read
// as script text. A script definition that replaces a built-in is script
// text and is expanded.
TEST(BuiltinVariablesTest, ValuesAreInsertedLiterally) {
  struct Case {
    const char* name;
    const char* user;     // the user name inside the profile folders
    const char* program;  // the running program
    const char* body;
    const char* key;
    const char* expected;
  };
  // "$(" inside a built-in value is never read as a reference, even when it is unclosed or names a
  // defined value. "$$(srcexe)" yields "$" followed by the value "(x).exe", and the resulting
  // "$(x).exe" is not expanded again. Only a script definition that replaces srcexe is expanded.
  const Case cases[] = {
      {"program path", "Ann", "D:\\dl\\setup$(2).exe", "<SetupInfo><Exe>$(srcexe)</Exe></SetupInfo>", "Exe",
       "D:\\dl\\setup$(2).exe"},
      {"unclosed in a user name", "A$(b", "D:\\s.exe", "<SetupInfo><D>$(userappdata)|x)</D></SetupInfo>", "D",
       "C:\\Users\\A$(b\\AppData\\Roaming|x)"},
      {"names a defined value", "$(Other)", "D:\\s.exe",
       "<SetupInfo><Other>no</Other><D>$(userdesktop)</D></SetupInfo>", "D", "C:\\Users\\$(Other)\\Desktop"},
      {"through a script value", "Ann", "D:\\$(x).exe",
       "<SetupInfo><Exe>$(srcexe)</Exe><Run>[$(Exe)]</Run></SetupInfo>", "Run", "[D:\\$(x).exe]"},
      {"a dollar before the value", "Ann", "(x).exe", "<SetupInfo><E>$$(srcexe)</E></SetupInfo>", "E", "$(x).exe"},
      {"replaced by script text", "Ann", "D:\\s.exe",
       "<CustomInfo><srcexe>$(win)\\s.exe</srcexe></CustomInfo><SetupInfo><E>$(srcexe)</E></SetupInfo>", "E",
       "C:\\Windows\\s.exe"},
  };
  for (const Case& c : cases) {
    FolderTarget target;
    target.userName = ToWide(c.user);
    target.programPath = ToWide(c.program);
    TableFolderProvider folders(target);
    SetupScript script;
    ASSERT_EQ(LoadText(script, ScriptText(c.body)), kOk) << c.name;
    ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\", folders)) << c.name;
    ASSERT_EQ(script.Expand(), kOk) << c.name;
    EXPECT_EQ(Get(script, c.key), c.expected) << c.name;
  }
}

// The script declares GBK, so the built-in path is stored converted to GBK. Raw shows the stored
// bytes, and Get converts back to UTF-8 after Expand.
TEST(BuiltinVariablesTest, ValuesAreStoredInTheScriptsCodePage) {
  // "中文" in GBK and UTF-8.
  const std::string gbk = "\xD6\xD0\xCE\xC4", utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
  FolderTarget target;
  target.programPath = WS("C:\\") + ToWide(utf8) + WS("\\setup.exe");
  TableFolderProvider folders(target);
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><N>" + gbk + "</N><Exe>$(srcexe)</Exe></SetupInfo>", "gbk")),
            kOk);
  ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\", folders));
  EXPECT_EQ(Raw(script, "srcexe"), "C:\\" + gbk + "\\setup.exe");
  ASSERT_EQ(script.Expand(), kOk);
  EXPECT_EQ(Get(script, "N"), utf8);
  EXPECT_EQ(Get(script, "Exe"), "C:\\" + utf8 + "\\setup.exe");
}

// The language value is the script's language index written in decimal.
TEST(BuiltinVariablesTest, LanguageIsTheScriptsIndex) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("")), kOk);
  script.set_language(2);
  TableFolderProvider folders;
  ASSERT_TRUE(script.DefineBuiltinVariables("R\\", folders));
  EXPECT_EQ(Get(script, "language"), "2");
}

// A failed Expand drops the script's own definitions and its document, but the built-ins defined
// before it remain.
TEST(ExpandTest, FailedExpansionLeavesOnlyTheBuiltins) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><A>$(Nope)</A><B>b</B></SetupInfo><Action name='I'/>")), kOk);
  TableFolderProvider folders;
  ASSERT_TRUE(script.DefineBuiltinVariables("R\\", folders));
  EXPECT_EQ(script.Expand(), kErrNotFound);
  EXPECT_EQ(Get(script, "B"), "<undefined>");
  EXPECT_EQ(Get(script, "win"), "C:\\Windows");
  EXPECT_EQ(script.FindSection("Action", "I"), nullptr);
}

}  // namespace

namespace {

// An empty en_us text is still the chosen text: it defines E as empty, and $(E) inserts nothing
// between x and y.
TEST(ExpandTest, EmptyLocalizedTextInsertsNothing) {
  SetupScript script;
  ASSERT_EQ(LoadAndExpand(script, ScriptText("<CustomString><E><en_us/><zh_cn>cn</zh_cn></E></CustomString>"
                                             "<SetupInfo><A>x$(E)y</A></SetupInfo>")),
            kOk);
  EXPECT_EQ(Get(script, "A"), "xy");
  EXPECT_EQ(Get(script, "E"), "");
}

TEST(ExpandTest, UnknownEncodingReadsTheAnsiCodePage) {
  // A declaration the engine has no code page for: the system ANSI code
  // page (1252 on the test systems) decodes the values.
  SetupScript script;
  ASSERT_EQ(LoadAndExpand(script, ScriptText("<SetupInfo><A>caf\xE9</A><B>$(A)!</B></SetupInfo>", "big5")), kOk);
  // The single byte after "caf" comes back through FromWide as a two-byte UTF-8 sequence.
  EXPECT_EQ(script.encoding(), kXmlEncodingOther);
  EXPECT_EQ(Get(script, "B"), "caf\xC3\xA9!");
}

// There are 3000 chains Root → L1_i → L2_i plus 3000 attribute references. FindChild returns the
// first E, which refers to L2_0.
TEST(ExpandTest, ThousandsOfValuesChainedThreeDeep) {
  std::string body = "<SetupInfo><Root>R</Root>";
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    body += "<L1_" + n + ">$(Root)/" + n + "</L1_" + n + "><L2_" + n + ">$(L1_" + n + ")/b</L2_" + n + ">";
  }
  body += "</SetupInfo><Action name='I'>";
  for (int i = 0; i < 3000; ++i) body += "<E v='$(L2_" + std::to_string(i) + ")'/>";
  body += "</Action>";
  SetupScript script;
  ASSERT_EQ(LoadAndExpand(script, ScriptText(body)), kOk);
  EXPECT_EQ(Get(script, "L2_2999"), "R/2999/b");
  auto list = script.FindSection("Action", "I");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ChildCount(), 3000u);
  WideString v;
  ASSERT_EQ(list->FindChild("E")->GetAttribute("v", v), kOk);
  EXPECT_EQ(v.View(), U("R/0/b"));
}

}  // namespace

namespace {

// V0 is "R" and each Vi is "$(V{i-1})" followed by step. With an empty step every value resolves
// to "R". With "/x", Vn is "R" plus n copies of "/x", so V3 is "R/x/x/x".
std::string Chain(int length, const char* step) {
  std::string body = "<SetupInfo><V0>R</V0>";
  for (int i = 1; i < length; ++i) {
    const std::string n = std::to_string(i), previous = std::to_string(i - 1);
    body += "<V" + n + ">$(V" + previous + ")" + step + "</V" + n + ">";
  }
  return body + "</SetupInfo>";
}

// A chain of twenty thousand values that each refer to the one before
// resolves (its cost against a plain parse is measured by the script
// benchmark).
TEST(ExpandTest, LongChainsResolve) {
  SetupScript script;
  ASSERT_EQ(LoadAndExpand(script, ScriptText(Chain(20000, "") + "<X>$(V19999)</X>")), kOk);
  EXPECT_EQ(Get(script, "V19999"), "R");

  // A chain whose values grow still stops at twice the script's length.
  SetupScript growing;
  // Vn holds 1 + 2n bytes, so 3000 values together take 3000 + 2999·3000 = 9,000,000 bytes, far
  // beyond twice the script's length.
  EXPECT_EQ(LoadAndExpand(growing, ScriptText(Chain(3000, "/x"))), kErrBufferTooSmall);
  SetupScript fits;
  ASSERT_EQ(LoadAndExpand(fits, ScriptText(Chain(10, "/x"))), kOk);
  EXPECT_EQ(Get(fits, "V3"), "R/x/x/x");
}

}  // namespace
