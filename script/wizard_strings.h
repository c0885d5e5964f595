// The strings the wizard and its worker look up in the script, by name (the
// names are written as the engine has always looked them up, "FININSH" and
// "INSTAL" included). The wizard reads by these, and setupkit check asks
// every language of a script for each of them.
#pragma once

#include "base/platform.h"

constexpr WChar kInstallTitleString[] = WS("IDS_MAIN_UI_INSTALL_TITLE");
constexpr WChar kUninstallTitleString[] = WS("IDS_MAIN_UI_UNINSTALL_TITLE");
constexpr WChar kWelcomeInstallString[] = WS("IDS_WELCOME_INSTALL");
constexpr WChar kWelcomeUninstallString[] = WS("IDS_WELCOME_UNINSTALL");
constexpr WChar kInstallButtonString[] = WS("IDS_BTN_INSTALL");
constexpr WChar kUninstallButtonString[] = WS("IDS_BTN_UNINSTALL");
constexpr WChar kCancelButtonString[] = WS("IDS_BTN_CANCEL");
constexpr WChar kFinishButtonString[] = WS("IDS_BTN_FININSH");
constexpr WChar kSameVersionString[] = WS("IDS_INSTAL_EQUAL_WARNING");
constexpr WChar kNewerVersionString[] = WS("IDS_INSTAL_HIGHER_WARNING");
constexpr WChar kInstanceExistsString[] = WS("IDS_INSTANCE_EXISTED");
constexpr WChar kInstallingTipString[] = WS("IDS_TIP_INSTALLING_PRODUCT");
constexpr WChar kUninstallingTipString[] = WS("IDS_TIP_UNINSTALLING_PRODUCT");
constexpr WChar kInstallOkString[] = WS("IDS_INSTALL_OK");
constexpr WChar kInstallFailedString[] = WS("IDS_INSTALL_FAILED");
constexpr WChar kUninstallOkString[] = WS("IDS_UNINSTALL_OK");
constexpr WChar kUninstallFailedString[] = WS("IDS_UNINSTALL_FAILED");
