// Trusted-site zone mapping against Wine's urlmon.
//
// What Wine cannot show: IInternetSecurityManager::SetZoneMapping is not
// implemented there (E_NOTIMPL, 0x80004001), so no pattern is ever mapped or
// removed and the "already mapped" answer (0x80070050) cannot occur. What it
// does show: the failing HRESULT is passed on unchanged, and the zone's
// server-verification flag is lifted around the call and set again
// afterwards (or never written when it was not set).
#include "sysops/zones.h"

#include <urlmon.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "base/platform.h"
#include "sysops/com_win.h"

namespace {

constexpr Result kNotImplemented = 0x80004001;  // E_NOTIMPL

class ZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoCreateInstance(CLSID_InternetZoneManager, nullptr, CLSCTX_INPROC_SERVER, IID_IInternetZoneManager,
                               zones_.PutVoid()),
              S_OK);
    original_.cbSize = sizeof original_;
    ASSERT_EQ(zones_->GetZoneAttributes(URLZONE_TRUSTED, &original_), S_OK);
  }
  void TearDown() override {
    if (zones_) zones_->SetZoneAttributes(URLZONE_TRUSTED, &original_);
  }
  void SetVerification(bool on) {
    ZONEATTRIBUTES a = original_;
    a.dwFlags = on ? (a.dwFlags | ZAFLAGS_REQUIRE_VERIFICATION) : (a.dwFlags & ~ZAFLAGS_REQUIRE_VERIFICATION);
    ASSERT_EQ(zones_->SetZoneAttributes(URLZONE_TRUSTED, &a), S_OK);
  }
  DWORD Flags() {
    ZONEATTRIBUTES a{};
    a.cbSize = sizeof a;
    zones_->GetZoneAttributes(URLZONE_TRUSTED, &a);
    return a.dwFlags;
  }
  ComApartment com_;
  ComPtr<IInternetZoneManager> zones_;
  ZONEATTRIBUTES original_{};
};

TEST_F(ZoneTest, VerificationFlagIsSetAgainAfterTheChange) {
  SetVerification(true);
  const DWORD before = Flags();
  ASSERT_TRUE(before & ZAFLAGS_REQUIRE_VERIFICATION);
  for (bool remove : {false, true}) {
    const Result result = SetTrustedZoneMapping(L"http://setup-test.example", remove);
    if (result == kNotImplemented) {
      std::printf("note: Wine's SetZoneMapping is not implemented (E_NOTIMPL)\n");
    } else {
      EXPECT_EQ(result, kOk) << std::hex << result;
    }
    EXPECT_EQ(Flags(), before) << "the flag is on again and nothing else changed";
  }
}

TEST_F(ZoneTest, WithoutVerificationOnlyTheMappingIsAsked) {
  SetVerification(false);
  const DWORD before = Flags();
  const Result added = AddTrustedZoneSite(L"http://setup-test.example");
  EXPECT_TRUE(added == kOk || added == kNotImplemented) << std::hex << added;
  const Result removed = RemoveTrustedZoneSite(L"http://setup-test.example");
  EXPECT_TRUE(removed == kOk || removed == kNotImplemented) << std::hex << removed;
  EXPECT_EQ(Flags(), before);
  EXPECT_FALSE(Flags() & ZAFLAGS_REQUIRE_VERIFICATION);
}

// Where the system maps patterns (Windows), a second add reports the
// existing mapping and a second removal fails with the system's code.
TEST_F(ZoneTest, AddTwiceAndRemoveTwice) {
  const Result first = AddTrustedZoneSite(L"http://twice.setup-test.example");
  if (first == kNotImplemented) {
    std::printf("note: Wine cannot map zone patterns; add-twice and remove-twice are not observable here\n");
    EXPECT_EQ(RemoveTrustedZoneSite(L"http://twice.setup-test.example"), kNotImplemented);
    return;
  }
  ASSERT_EQ(first, kOk);
  EXPECT_EQ(AddTrustedZoneSite(L"http://twice.setup-test.example"), kZoneMappingExists);
  EXPECT_EQ(RemoveTrustedZoneSite(L"http://twice.setup-test.example"), kOk);
  EXPECT_NE(RemoveTrustedZoneSite(L"http://twice.setup-test.example"), kOk);
}

TEST(ZoneArgumentTest, NullOrEmptyPattern) {
  EXPECT_EQ(AddTrustedZoneSite(nullptr), kErrInvalidArg);
  EXPECT_EQ(AddTrustedZoneSite(L""), kErrInvalidArg);
  EXPECT_EQ(RemoveTrustedZoneSite(nullptr), kErrInvalidArg);
  EXPECT_EQ(SetTrustedZoneMapping(L"", true), kErrInvalidArg);
}

}  // namespace
