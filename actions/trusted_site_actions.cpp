#include "actions/trusted_site_actions.h"

#include "actions/action_factory.h"
#include "sysops/zones.h"

namespace {
const AttributeDef kUrl = Attribute("Url", ValueKind::kText, Need::kMandatory,
                                     "site pattern of the Trusted sites zone (scheme and host, or a wildcard)");
const AttributeDef* const kAttributes[] = {&kUrl};
const char* const kPlaceholders[] = {"$[url]", nullptr};
}  // namespace

const ActionKind kAddTrustedSiteKind = {
    "AddTrustedSite", CreateAction<AddTrustedSiteAction>, kActionPlain, kAttributes, std::size(kAttributes), kPlaceholders, "",
    kForInstall, Tolerance::kAlways, "Adds a site to the Trusted sites zone; a site already there is success."};

const ActionKind kDelTrustedSiteKind = {
    "DelTrustedSite", CreateAction<DelTrustedSiteAction>, kActionPlain, kAttributes, std::size(kAttributes), kPlaceholders, "",
    kForUninstall, Tolerance::kAlways, "Removes a site from the Trusted sites zone."};

Result TrustedSiteAction::ParseAttributes() { return Read(kUrl, url); }

Result TrustedSiteAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[url]"), url);
  return kOk;
}

Result AddTrustedSiteAction::Run(InstallInfo*) {
  const Result result = AddTrustedZoneSite(url.Wide());
  return result == kZoneMappingExists ? kOk : result;
}

Result DelTrustedSiteAction::Run(InstallInfo*) { return RemoveTrustedZoneSite(url.Wide()); }
