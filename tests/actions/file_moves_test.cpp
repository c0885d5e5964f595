// Which File sources a run moves instead of copying.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "actions/file_moves.h"
#include "base/codepage.h"

namespace {

// The work folder ends in a backslash; InWork builds every File source under it, and the planner
// is given it as the folder a source must lie in to be moved.
const char kWork[] = "C:\\Temp\\Work_1\\";

// Test texts are UTF-8, so letters beyond ASCII reach the planner as the intended wide characters.
WStr W(const std::string& text) { return ToWide(text.c_str(), kCodePageUtf8); }
// Adds no separator, so a rest starting with a backslash gives the doubled backslash that some
// cases test.
WStr InWork(const std::string& rest) { return W(kWork + rest); }

// A File action: isFile set, source under the work folder, and its destination, by default outside
// that folder, as its only other text.
ActionTexts File(const std::string& rest, const std::string& dest = "C:\\Program Files\\P\\x") {
  ActionTexts a;
  a.isFile = true;
  a.source = InWork(rest);
  a.others = {W(dest)};
  return a;
}
// A non-File action; its texts, such as command lines, are scanned for paths the run reads.
ActionTexts Other(const std::vector<std::string>& values) {
  ActionTexts a;
  for (const std::string& v : values) a.others.push_back(W(v));
  return a;
}

// movable lists the expected sources in the order and spelling the actions give them; programReads
// are paths the program itself reads.
struct MoveCase {
  const char* what;
  std::vector<ActionTexts> actions;
  std::vector<WStr> programReads;
  std::vector<WStr> movable;
};

// Lets gtest name each parameter by its description instead of dumping the struct.
void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.what; }

class PlanFileMovesTest : public testing::TestWithParam<MoveCase> {};

TEST_P(PlanFileMovesTest, MovesOnlyWhatNothingElseReads) {
  const MoveCase& c = GetParam();
  // The vectors are compared whole, so a source comes back in its own spelling: the '..' case
  // expects C:\..\..\Temp\Work_1\PackageFiles\b.txt unchanged although it is matched as lying
  // under C:\Temp\Work_1.
  EXPECT_EQ(PlanFileMoves(c.actions, W(kWork), c.programReads), c.movable) << c.what;
}

// kWork already ends in a backslash, so the script path holds a doubled one, which the planner
// reads as the same path as a single backslash.
const std::string kScript = std::string(kWork) + "\\PackageFiles\\SetupScript.xml";

// A source moves only when it lies in the work folder and no other source names it under any
// spelling (case, letters beyond ASCII, '/', '.', '..', doubled separators, trailing dot and
// space), contains it or lies in it. It must also share no folder with a program another action
// starts, and be named by no other text, whether directly or through the work folder. Nor may it
// be, contain or lie in a path the program reads. A CertToRegNot folder still moves beside
// CertToReg, and a File's own destination never keeps its source.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanFileMovesTest,
    testing::Values(
        MoveCase{"two files of one folder, a folder copy",
                 {File("PackageFiles\\App\\a.txt"), File("PackageFiles\\App\\b.ini"), File("PackageFiles\\Data\\")},
                 {W(kScript)},
                 {InWork("PackageFiles\\App\\a.txt"), InWork("PackageFiles\\App\\b.ini"),
                  InWork("PackageFiles\\Data\\")}},
        MoveCase{"outside the work folder: copied",
                 {[] { ActionTexts a = File("x"); a.source = W("C:\\Other\\a.txt"); return a; }()}, {}, {}},
        MoveCase{"the same source twice", {File("PackageFiles\\a.txt"), File("PackageFiles\\A.TXT")}, {}, {}},
        MoveCase{"a folder copy and a file inside it",
                 {File("PackageFiles\\Data\\*"), File("PackageFiles\\Data\\x.dll")}, {}, {}},
        MoveCase{"a started program's neighbours stay",
                 {File("PackageFiles\\Redist\\data.cab"),
                  Other({"\"" + std::string(kWork) + "PackageFiles\\Redist\\setup.exe\" /q"})}, {}, {}},
        MoveCase{"a file named in a command line stays",
                 {File("PackageFiles\\Reg\\a.reg"), File("PackageFiles\\Other\\b.txt"),
                  Other({"regedit /s " + std::string(kWork) + "packagefiles\\reg\\a.reg /x"})},
                 {}, {InWork("PackageFiles\\Other\\b.txt")}},
        MoveCase{"the whole work folder named", {File("PackageFiles\\a.txt"), Other({kWork})}, {}, {}},
        MoveCase{"what the program reads stays, its neighbours move (doubled backslash)",
                 {File("PackageFiles\\SetupScript.xml"), File("PackageFiles\\Res\\Logo.png"),
                  File("PackageFiles\\Res\\other.png")},
                 {W(kScript), InWork("\\PackageFiles\\Res\\Logo.png")},
                 {InWork("PackageFiles\\Res\\other.png")}},
        MoveCase{"letters beyond ASCII in another case are the same path",
                 {File("PackageFiles\\\u00c4.txt"), File("PackageFiles\\\u00e4.txt")}, {}, {}},
        MoveCase{"a folder that holds the script stays", {File("PackageFiles\\")}, {W(kScript)}, {}},
        MoveCase{"one file in other spellings is the same source",
                 {File("PackageFiles\\a.txt"), File("PackageFiles/a.txt"), File("PackageFiles\\\\a.txt"),
                  File("PackageFiles\\x\\..\\a.txt"), File("PackageFiles\\.\\a.txt"), File("PackageFiles\\a.txt. ")},
                 {}, {}},
        MoveCase{"a folder copy and a file inside it in another spelling",
                 {File("PackageFiles/Data/*"), File("PackageFiles\\Data\\x.dll")}, {}, {}},
        MoveCase{"a source in the work folder through '..' and '/'",
                 {[] { ActionTexts a = File("x"); a.source = W("C:/Temp/Other/../Work_1/PackageFiles/a.txt"); return a; }(),
                  File("PackageFiles\\a.txt")},
                 {}, {}},
        MoveCase{"'..' never leaves the drive",
                 {[] { ActionTexts a = File("x"); a.source = W("C:\\..\\..\\Temp\\Work_1\\PackageFiles\\b.txt"); return a; }()},
                 {}, {W("C:\\..\\..\\Temp\\Work_1\\PackageFiles\\b.txt")}},
        MoveCase{"'..' up to the root and down again",
                 {[] { ActionTexts a = File("x"); a.source = W("C:\\Temp\\..\\..\\Temp\\.\\Work_1\\PackageFiles\\c.txt"); return a; }(),
                  File("PackageFiles\\c.txt")},
                 {}, {}},
        MoveCase{"a command line naming the file with '/' reads it",
                 {File("PackageFiles\\Reg\\a.reg"), Other({"regedit /s C:/Temp/Work_1/PackageFiles/Reg/a.reg"})}, {}, {}},
        MoveCase{"the Firefox step's folder is the program's",
                 {File("PackageFiles\\CertToReg\\root.cer"), File("PackageFiles\\CertToReg\\"),
                  File("PackageFiles\\CertToRegNot\\x.txt")},
                 ProgramReadPaths(W(kWork), W("\\PackageFiles\\SetupScript.xml")),
                 {InWork("PackageFiles\\CertToRegNot\\x.txt")}},
        MoveCase{"another File's destination in the work folder reads nothing it names by folder",
                 {File("PackageFiles\\a.txt", "C:\\Program Files\\P\\a.txt")}, {},
                 {InWork("PackageFiles\\a.txt")}}));

}  // namespace
