/*
 * Checks which shared place, if any, SharedPlaceOf finds for a path, and how SharedPlaceText names
 * it. Each case builds a folder table for a 64-bit or 32-bit target whose user is Ann, loads a
 * minimal script, defines the built-in folder variables from that table and looks the path up. The
 * expected text quotes the variable that reaches the place. A null result is compared as the empty
 * string, so one table covers both found and not found. The second test skips the variables and
 * finds drive roots alone.
 */
#include <gtest/gtest.h>

#include "script/folders.h"
#include "script/setup_script.h"
#include "script/shared_places.h"
#include "script_text.h"
#include "tests/support/wide_print.h"

namespace {

// What each path is on a 64-bit and a 32-bit target ("" for no shared place).
TEST(SharedPlacesTest, NamesTheSystemsFoldersAndTheRootsProductsShare) {
  // os64 picks the layout: "C:\Program Files" is named through $(pf64) on a 64-bit target and
  // through $(pf32) on a 32-bit one. Matching ignores case and slash direction but keeps name
  // boundaries, so "C:\Windowsy" finds nothing.
  struct Case { bool os64; const char* path; const char* place; };
  const Case cases[] = {
      {true, "C:\\", "a drive root"},
      {true, "d:", "a drive root"},
      {true, "C:\\Windows", "the Windows folder ($(win))"},
      {true, "c:\\windows\\System32\\drivers\\", "the Windows folder ($(win))"},
      {true, "C:\\Windowsy", ""},
      {true, "C:\\Program Files (x86)\\", "Program Files ($(pf32))"},
      {true, "C:\\Program Files", "Program Files ($(pf64))"},
      {true, "C:/Program Files/Common Files", "Common Files ($(pf64)\\Common Files)"},
      {true, "C:\\Program Files (x86)\\Common Files", "Common Files ($(pf32)\\Common Files)"},
      {true, "C:\\Program Files (x86)\\Common Files\\Vendor", ""},
      {true, "C:\\Program Files (x86)\\Vendor", ""},
      {true, "C:\\Program Files (x86)\\Vendor\\Product", ""},
      {true, "C:\\ProgramData", "ProgramData ($(commonappdata))"},
      {true, "C:\\ProgramData\\Vendor", ""},
      {true, "C:\\Users", "the Users folder ($(usercommon)\\..)"},
      {true, "C:\\Users\\Public", "the public profile ($(usercommon))"},
      {true, "C:\\Users\\Ann", "a user's profile ($(userappdata)\\..\\..)"},
      {true, "C:\\Users\\Ann\\AppData\\Roaming", "a user's application data ($(userappdata))"},
      {true, "C:\\Users\\Ann\\Desktop", "a desktop ($(userdesktop))"},
      {true, "C:\\Users\\Public\\Desktop", "the common desktop ($(commondesktop))"},
      {true, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu", "the common Start menu ($(commonprograms)\\..)"},
      {true, "C:\\Users\\Ann\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs",
       "a Start menu's programs ($(userprograms))"},
      {true, "C:\\Users\\Ann\\AppData\\Roaming\\Vendor", ""},
      {true, "D:\\Apps\\X", ""},
      {false, "C:\\Program Files", "Program Files ($(pf32))"},
      {false, "C:\\Program Files\\Common Files", "Common Files ($(pf32)\\Common Files)"},
      {false, "C:\\Program Files\\Vendor", ""},
  };
  for (const Case& c : cases) {
    FolderTarget target;
    target.os64 = c.os64;
    target.userName = WS("Ann");
    TableFolderProvider folders(target);
    SetupScript script;
    ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><A>a</A></SetupInfo>")), kOk);
    // The folder variables come from this provider's table; without them only drive roots are
    // found, as the next test shows.
    ASSERT_TRUE(script.DefineBuiltinVariables("C:\\Temp\\W\\", folders));
    const SharedPlace* place = SharedPlaceOf(script, ToWide(c.path, kCodePageUtf8));
    EXPECT_EQ(place ? FromWide(SharedPlaceText(*place)) : std::string(), c.place) << c.path;
  }
}

// Drive roots need no variable, while the Windows folder needs the folder variables that
// DefineBuiltinVariables adds.
TEST(SharedPlacesTest, AScriptWithoutFolderVariablesKnowsOnlyDriveRoots) {
  SetupScript script;
  ASSERT_EQ(LoadText(script, ScriptText("<SetupInfo><A>a</A></SetupInfo>")), kOk);
  EXPECT_EQ(SharedPlaceOf(script, WS("C:\\Windows")), nullptr);
  EXPECT_NE(SharedPlaceOf(script, WS("C:\\")), nullptr);
}

}  // namespace
