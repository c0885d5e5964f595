/*
 * Defines the two action kinds that put a site pattern into the Trusted sites zone or take one out
 * of it. Both read the mandatory Url attribute into the shared url field and show it through the
 * $[url] placeholder. Adding is listed for install runs and removing for uninstall runs, and both
 * declare Tolerance::kAlways. Each Run hands the pattern as a wide string to the zone call and
 * returns its result.
 */
#include "actions/trusted_site_actions.h"

#include "actions/action_factory.h"
#include "sysops/zones.h"

namespace {
const AttributeDef kUrl = Attribute("Url", ValueKind::kText, Need::kMandatory,
                                     "site pattern of the Trusted sites zone (scheme and host, or a wildcard)");
}  // namespace

const AttributeField TrustedSiteAction::kAttributes[] = {Field(kUrl, &TrustedSiteAction::url)};
// Only the adding kind's table also carries the Keep attribute.
const AttributeField TrustedSiteAction::kAddAttributes[] = {Field(kUrl, &TrustedSiteAction::url), Field(kKeepAttribute)};
const Placeholder TrustedSiteAction::kPlaceholders[] = {Shows("$[url]", &TrustedSiteAction::url)};

const ActionKind kAddTrustedSiteKind = {
    "AddTrustedSite", CreateAction<AddTrustedSiteAction, kAddTrustedSiteKind>, kActionPlain,
    TrustedSiteAction::kAddAttributes, std::size(TrustedSiteAction::kAddAttributes), TrustedSiteAction::kPlaceholders,
    std::size(TrustedSiteAction::kPlaceholders), "", kForInstall, Tolerance::kAlways,
    "Adds a site to the Trusted sites zone; a site already there is success."};

const ActionKind kDelTrustedSiteKind = {
    "DelTrustedSite", CreateAction<DelTrustedSiteAction, kDelTrustedSiteKind>, kActionPlain,
    TrustedSiteAction::kAttributes, std::size(TrustedSiteAction::kAttributes), TrustedSiteAction::kPlaceholders,
    std::size(TrustedSiteAction::kPlaceholders), "", kForUninstall, Tolerance::kAlways,
    "Removes a site from the Trusted sites zone."};

Result AddTrustedSiteAction::Run(InstallInfo*) {
  const Result result = AddTrustedZoneSite(url.Wide());
  return result == kZoneMappingExists ? kOk : result;
}

// Every result of the removal is returned unchanged, with no code turned into success.
Result DelTrustedSiteAction::Run(InstallInfo*) { return RemoveTrustedZoneSite(url.Wide()); }
