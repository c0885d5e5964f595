// The names a run reads the script by: the product facts preparation needs
// and the action lists of each mode. The engine reads by these, and setupkit
// checks and plans by them.
#pragma once

// The product facts (SetupInfo values); a missing one of kProductFacts makes
// preparation fail.
constexpr char kProductCodeFact[] = "ProductCode";
constexpr char kProductNameFact[] = "ProductName";
constexpr char kPublisherFact[] = "Publisher";
constexpr char kVersionFact[] = "Version";        // four decimal parts, "1.0.2.15"
constexpr char kInstallDirFact[] = "InstallDir";  // the folder the product goes to
// Optional: the installer's copyright notice, which setupkit pack writes into
// its version resource (the engine does not read it).
constexpr char kCopyrightFact[] = "Copyright";
inline constexpr const char* kProductFacts[] = {kProductCodeFact, kProductNameFact, kPublisherFact, kVersionFact,
                                                kInstallDirFact};

// The action lists: an install runs kInstallList, then kInstallFinishList;
// an uninstall the other two. The install list's name is spelt so in every
// script.
constexpr char kInstallList[] = "Insall";
constexpr char kInstallFinishList[] = "Install Finish";
constexpr char kUninstallList[] = "Uninstall";
constexpr char kUninstallFinishList[] = "Uninstall Finish";
