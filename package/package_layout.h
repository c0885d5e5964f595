// The files the program itself reads from its extracted package, below the
// work folder (each written with a backslash before it, so the work
// folder's own final backslash doubles).
#pragma once

// The script.
constexpr char kScriptPackagePath[] = "\\PackageFiles\\SetupScript.xml";
// The logo the wizard draws.
constexpr char kLogoPackagePath[] = "\\PackageFiles\\ProgramFiles(x86)\\Halvard\\Varnholt\\Res\\Logo_Long.png";
// The folder of the Firefox step: its certificate and the tools that add it.
// All of it is the program's own.
constexpr char kFirefoxPackagePath[] = "\\PackageFiles\\CertToReg";
