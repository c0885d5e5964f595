// "AddTrustedSite" and "DelTrustedSite": a site pattern into or out of the
// Trusted sites zone.
#pragma once

#include "actions/action_kind.h"
#include "actions/setup_action.h"

extern const ActionKind kAddTrustedSiteKind;
extern const ActionKind kDelTrustedSiteKind;

#include "base/wide_string.h"

// What both kinds share: the site pattern, their attribute table and placeholders.
class TrustedSiteAction : public SetupAction {
 public:
  using SetupAction::SetupAction;

  static const AttributeField kAttributes[];
  // The adding kind's: the same, and Keep.
  static const AttributeField kAddAttributes[];
  static const Placeholder kPlaceholders[];

 protected:
  WideString url;
};

class AddTrustedSiteAction : public TrustedSiteAction {
 public:
  using TrustedSiteAction::TrustedSiteAction;

 protected:
  // A pattern that is already mapped counts as success.
  Result Run(InstallInfo* info) override;
};

class DelTrustedSiteAction : public TrustedSiteAction {
 public:
  using TrustedSiteAction::TrustedSiteAction;

 protected:
  Result Run(InstallInfo* info) override;
};
