// The application: creates the setup context, reads the command line,
// refuses to install while Firefox or Chrome runs, and shows the wizard.
#pragma once

// Runs the whole program; the result is the process exit code.
int RunSetupApplication();

// True when a process named exactly "firefox.exe" or "chrome.exe" runs.
bool IsBrowserRunning();
