#include "actions/trusted_site_actions.h"

#include "sysops/zones.h"

Result TrustedSiteAction::ParseAttributes() { return ReadMandatory("Url", url); }

Result TrustedSiteAction::FillDescription(WideString& text, InstallInfo*) {
  FillPlaceholder(text, WS("$[url]"), url);
  return kOk;
}

Result AddTrustedSiteAction::Run(InstallInfo*) {
  const Result result = AddTrustedZoneSite(url.Wide());
  return result == kZoneMappingExists ? kOk : result;
}

Result DelTrustedSiteAction::Run(InstallInfo*) { return RemoveTrustedZoneSite(url.Wide()); }
