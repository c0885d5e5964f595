// The engine's own texts: what a run shows when the script lacks the string
// it looks up. The setup context shows them, and the authoring check names
// them instead of calling such a script wrong.
#pragma once

// The administrator box: its text when the script has no IDS_NEED_ADMIN in
// the run's language, and its caption when the product's name is missing.
constexpr char kNeedAdminKey[] = "IDS_NEED_ADMIN";
constexpr char kNeedAdminText[] = "The program need administrator privileges for running!";
constexpr char kNeedAdminCaption[] = "Tips";

// What a run says when the installer's package does not match its checksum.
constexpr char kInstallerDamagedKey[] = "IDS_INSTALLER_DAMAGED";
constexpr char kInstallerDamagedText[] = "The installer is damaged. Download it again.";

// The engine's own text for the localized string `key` (UTF-8, English in
// every language), or null when a missing `key` leaves the place empty.
const char* BuiltinTextOf(const char* key);
