#include "app/wizard_rules.h"

#include "actions/tolerated_failures.h"
#include "browser/firefox_step.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(WizardRulesTest, LanguageCodes) {
  struct Case { std::uint16_t langId; int code; };
  const Case cases[] = {
      {0x0804, 0},  // Chinese (PRC)
      {0x0404, 2},  // Chinese (Taiwan)
      {0x0C04, 2},  // Chinese (Hong Kong)
      {0x1004, 0},  // Chinese (Singapore) writes Simplified characters
      {0x1404, 2},  // Chinese (Macau)
      {0x1804, 1},  // Chinese with another sublanguage
      {0x0409, 1},  // English
      {0x040C, 3},  {0x0419, 4}, {0x0411, 5}, {0x0421, 6}, {0x0407, 7},
      {0x0C07, 7},  // German (Austria): any sublanguage
      {0x0401, 8},  {0x0412, 9}, {0x043F, 10},
      {0x0410, 1},  // Italian has no code of its own
  };
  for (const Case& c : cases) EXPECT_EQ(LanguageCodeOfLangId(c.langId), c.code) << std::hex << c.langId;
}

TEST(WizardRulesTest, LogoPlacementInTheBand) {
  const LogoRect band{0, 0, 480, 105};
  struct Case { int w, h; unsigned stretch; LogoRect expected; };
  const Case cases[] = {
      {300, 40, 1, {0, 0, 480, 64}},     // smaller: widened to the band, top-aligned
      {960, 105, 1, {0, 0, 480, 52}},    // wider: full width at the top-left
      {480, 210, 1, {120, 0, 360, 105}}, // taller: full height, centred
      {300, 40, 0, {90, 0, 390, 40}},    // no stretching: centred at its own size
      {480, 105, 1, {0, 0, 480, 105}},   // exactly the band
      {100, 100, 1, {0, 0, 480, 480}},   // short and narrow: runs below the band
  };
  for (const Case& c : cases) {
    const LogoRect r = PlaceLogo(band, c.w, c.h, c.stretch);
    EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
  }
  const LogoRect empty = PlaceLogo(band, 0, 10, 1);  // no picture, nothing to place
  EXPECT_EQ(empty.Width(), 0);
}

TEST(WizardRulesTest, ProgressOfAFourActionList) {
  // Before and after each action: done counts the executed actions.
  std::vector<unsigned> positions;
  std::vector<int> firefoxAt;
  for (std::uint32_t action = 0; action < 4; ++action) {
    positions.push_back(ProgressPosition(action, 4));
    if (RunsFirefoxStep(action, 4, 0)) firefoxAt.push_back(-1);
    positions.push_back(ProgressPosition(action + 1, 4));
    if (RunsFirefoxStep(action + 1, 4, 1)) firefoxAt.push_back(static_cast<int>(action) + 1);
  }
  EXPECT_EQ(positions, (std::vector<unsigned>{0, 25, 25, 50, 50, 100, 100, 100}));
  EXPECT_EQ(firefoxAt, std::vector<int>{3});  // once, after the third action
  // A one-action list never runs it: before it (phase 0) or after it (done 1).
  EXPECT_FALSE(RunsFirefoxStep(0, 1, 0));
  EXPECT_FALSE(RunsFirefoxStep(1, 1, 1));
  EXPECT_EQ(ProgressPosition(0, 0), 0u);  // an empty list divides by nothing
  EXPECT_EQ(ProgressPosition(1, 3), 33u);
}

TEST(WizardRulesTest, ToleratedFailures) {
  struct Case { const char* name; std::uint32_t result; bool tolerated; };
  const Case cases[] = {
      {"DelRegister", 2, true},          {"DelRegister", 5, false},
      {"KillProcess", 5, true},          {"AddTrustedSite", 0x80004001, true},
      {"DelTrustedSite", 1, true},       {"SetAppTaskScheduler", 0x80070002, true},
      {"File", 2, false},                {"killprocess", 5, false},  // names compare exactly
      {"File", 0, true},                 {nullptr, 1, false},
      {"CreateShortcut", 0x80070005, true},  // a shortcut is never worth the whole install
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsToleratedFailure(c.name, c.result), c.tolerated) << (c.name ? c.name : "(null)") << " " << c.result;
}

}  // namespace

#include "app/property_bag.h"

namespace {

TEST(PropertyBagTest, PutReplacesAndGetCopies) {
  PropertyBag bag(64);
  const std::uint32_t a = 0x11223344, b = 0x55667788;
  ASSERT_EQ(bag.Put(20, &a, 4), kOk);
  ASSERT_EQ(bag.Put(7, "xyz", 3), kOk);
  ASSERT_EQ(bag.Put(20, &b, 4), kOk);  // replaced: the old entry goes, the new one is last
  EXPECT_EQ(bag.Used(), 6u + 3 + 6 + 4);
  std::uint32_t value = 0, length = 0;
  ASSERT_EQ(bag.Get(20, &value, sizeof value, &length), kOk);
  EXPECT_EQ(value, b);
  EXPECT_EQ(length, 4u);
  char text[2] = {};
  ASSERT_EQ(bag.Get(7, text, sizeof text, &length), kOk);  // copies no more than the buffer holds
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(text, 2), "xy");
  EXPECT_EQ(bag.Get(9, &value, sizeof value, &length), kErrNotDefined);
}

TEST(PropertyBagTest, CapacityIsEnforced) {
  PropertyBag bag(16);
  const char ten[10] = {};
  ASSERT_EQ(bag.Put(1, ten, 10), kOk);  // exactly full
  EXPECT_EQ(bag.Put(2, ten, 0), kErrNoMemory);
  EXPECT_EQ(bag.Put(1, ten, 11), kErrNoMemory);  // a replacement must fit too
  EXPECT_EQ(bag.Used(), 16u);
  ASSERT_EQ(bag.Put(1, ten, 4), kOk);
  EXPECT_EQ(bag.Used(), 10u);
}

TEST(ExitCodeTest, OutcomesMapToDeploymentCodes) {
  EXPECT_EQ(ExitCodeFor(RunOutcome::kSucceeded, false), 0);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kSucceeded, true), 3010);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kCancelled, true), 1602);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kNotRun, false), 1602);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kAnotherInstance, false), 1618);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kFailed, true), 1603);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kLogRefused, false), 1622);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kNewerInstalled, false), 1638);
  EXPECT_EQ(ExitCodeFor(RunOutcome::kBadCommandLine, false), 1639);
}

// Who decides about an installed version: a person is asked; a run nobody
// answers (/S, /QUIET, /PASSIVE) installs over the same or an older version
// but never replaces a newer one unless downgrades are allowed.
TEST(WizardRulesTest, VersionSteps) {
  struct Case { const char* name; bool same, newer, unattended, allow; VersionStep step; };
  const Case cases[] = {
      {"not installed or older, interactive", false, false, false, false, VersionStep::kInstall},
      {"not installed or older, unattended", false, false, true, false, VersionStep::kInstall},
      {"same, interactive", true, false, false, false, VersionStep::kAsk},
      {"newer, interactive", false, true, false, false, VersionStep::kAsk},
      {"newer, interactive /ALLOWDOWNGRADE", false, true, false, true, VersionStep::kAsk},
      {"same, unattended", true, false, true, false, VersionStep::kInstall},
      {"newer, unattended", false, true, true, false, VersionStep::kRefuse},
      {"newer, unattended /ALLOWDOWNGRADE", false, true, true, true, VersionStep::kInstall},
  };
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(VersionStepFor(c.same, c.newer, c.unattended, c.allow)),
              static_cast<int>(c.step))
        << c.name;
}

}  // namespace
