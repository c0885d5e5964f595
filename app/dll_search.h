// The engine runs elevated from download and temporary folders, where a DLL
// planted beside it must never be loaded in place of a system one.
#pragma once

#include "base/platform.h"

// Restricts the DLL search of the process to the system folder. Call it
// first thing in the entry point, before any DLL is loaded on demand. On a
// system without SetDefaultDllDirectories (Windows 7 without its update)
// it takes the current folder out of the search instead; the DLLs the
// engine loads on first use are then still taken from the system folder by
// their full path (see the delay-load hook in dll_search_win.cpp).
void RestrictDllSearchPath();

// Loads a DLL named without a folder (ASCII) from the system folder by its
// full path, whatever the file-system redirection state of the calling
// thread; null when it cannot. The delay-load hook loads every DLL with it.
HMODULE LoadSystemLibrary(const char* dllName);
