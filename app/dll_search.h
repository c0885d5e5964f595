// The engine runs elevated from download and temporary folders, where a DLL
// planted beside it must never be loaded in place of a system one.
#pragma once

// Restricts the DLL search of the process to the system folder. Call it
// first thing in the entry point, before any DLL is loaded on demand. On a
// system without SetDefaultDllDirectories (Windows 7 without its update)
// it takes the current folder out of the search instead; the DLLs the
// engine loads on first use are then still taken from the system folder by
// their full path (see the delay-load hook in dll_search_win.cpp).
void RestrictDllSearchPath();
