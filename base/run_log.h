// The run log: one UTF-8 line per event, each with a local time stamp,
// written as it happens (nothing is kept back in the program, so the lines
// written so far survive a crash). Without /LOG nothing is written: every
// call is then a cheap no-op. Any thread may write.
//
// The log never holds a secret: callers write what the run did (switches,
// steps, action descriptions, result codes, paths), never file contents,
// passwords or tokens. Control characters in a line become spaces, so a
// value can never start a line of its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/platform.h"

// Where finished lines go (the Windows side writes them to the log file).
// Each call receives one whole line with its time stamp and "\r\n".
using RunLogSink = void (*)(const std::string& utf8Line);

// Lines written before the log file is known (/LOG without a path: the file
// is named after the product, which preparation reads) are held in memory
// while `hold` is true and written when a sink is set.
void HoldRunLog(bool hold);
// Sets the sink and writes the held lines to it; null stops writing.
void SetRunLogSink(RunLogSink sink);
// True while lines are written or held.
bool RunLogEnabled();

// Writes one line (UTF-16 or UTF-8 text).
void LogLine(WStrView text);
void LogLine(const std::string& utf8);
// The parts joined into one string: a call site that builds a path or a
// message from pieces makes one string, not one for every "+" (each with
// its own clean-up), which a small engine pays for at every such line.
WStr JoinParts(std::initializer_list<WStrView> parts);

// Writes one line joined from `parts`, and with `code` ": 0x%08X" of it
// after them. The parts are joined only when the log is written, and a call
// site builds no string of its own (a small engine has many such lines).
void LogParts(std::initializer_list<WStrView> parts);
void LogParts(std::initializer_list<WStrView> parts, std::uint32_t code);
// The same for UTF-8 parts (script names, counts, result texts).
void LogParts(std::initializer_list<std::string_view> parts);

// "0x%08X" of a result code.
std::string ResultText(std::uint32_t code);

// How opening the log file went.
enum class LogOpen {
  kOpened,
  kFailed,         // the file (or a missing folder of its path) could not be made or opened
  kLinked,         // a link, a second hard link, or a path that leads elsewhere
  kOwnerRefused,   // an existing file whose owner `acceptOwner` refuses
};

// Windows: opens (or creates, with the missing folders of its path) the log
// file for appending and makes it the sink. Refused, and nothing is written
// there, when the file is a link (symbolic link, junction or a second hard
// link) or when the path leads somewhere else than it says (a linked folder
// on the way): the engine runs elevated and a log in the temporary folder
// must never become a write into another file. The folders of the path are
// walked from the root, each held open while the next is looked up or made
// in it, so a link on the way is refused before anything is made beyond it.
// With `acceptOwner`, an existing file is refused unless it accepts the
// file's owner (a SID). What the refused open made (the file, folders) is
// removed again through the handles it holds. Several processes may append
// to one log.
using LogOwnerRule = bool (*)(const void* ownerSid);
LogOpen OpenRunLogFile(const WStr& path, LogOwnerRule acceptOwner = nullptr);

// Windows: `path` made absolute as the system reads it against the current
// folder (empty when it cannot be).
WStr FullPathName(const WStr& path);

// Windows: stops writing and closes the log file (tests, between runs).
void CloseRunLogFile();

// Windows: the owner an elevated run accepts for an existing log file:
// SYSTEM or Administrators (the owner of what an elevated process makes);
// only where this process's default owner is neither, as under Wine, also
// its own account.
bool IsAdministrativeOwner(const void* ownerSid);

// The time stamp and cleaned text of a line, as the sink receives it.
std::string FormatRunLogLine(const std::string& stamp, const std::string& utf8);
