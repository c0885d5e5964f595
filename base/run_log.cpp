/*
 * Keeps one process-wide log state behind a mutex: a sink function, a hold flag and the lines held
 * while no sink is set. LogLine stamps and cleans each line under the lock, then either passes it
 * to the sink or, while holding, queues it. SetRunLogSink flushes the queue to a new sink and ends
 * holding. The wide-text and part-joining entry points test RunLogEnabled first, so nothing is
 * converted or joined when no line would be kept.
 */
#include "base/run_log.h"

#include <chrono>  // the clock elsewhere than on Windows
#include <cstdio>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

#include "base/codepage.h"

namespace {

struct LogState {
  std::mutex lock;
  RunLogSink sink = nullptr;
  bool hold = false;
  std::vector<std::string> held;
};

// Never destroyed: the setup context still logs its clean-up while the
// process's static objects are destroyed.
LogState& State() {
  // Built in place in static storage on the first call; its destructor never runs.
  alignas(LogState) static unsigned char storage[sizeof(LogState)];
  static LogState* state = new (storage) LogState;
  return *state;
}

// The local time to the millisecond. (On Windows the system's own clock
// call: the C++ clock would link the POSIX thread library's clock into the
// engine.)
std::string Stamp() {
  int year, month, day, hour, minute, second, millis;
#if SETUP_PLATFORM_WINDOWS
  SYSTEMTIME local{};
  GetLocalTime(&local);
  year = local.wYear, month = local.wMonth, day = local.wDay;
  hour = local.wHour, minute = local.wMinute, second = local.wSecond, millis = local.wMilliseconds;
#else
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
  hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", year, month, day, hour, minute, second,
                millis);
  return text;
}

}  // namespace

std::string FormatRunLogLine(const std::string& stamp, const std::string& utf8) {
  std::string line = stamp;
  line += ' ';
  // Bytes below 0x20 and DEL become spaces, while bytes from 0x80 up pass, so UTF-8 sequences stay
  // whole: "a\tb" becomes "a b".
  for (char c : utf8) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  line += "\r\n";
  return line;
}

void HoldRunLog(bool hold) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.hold = hold;
  // Ending the hold without a sink drops the held lines unwritten.
  if (!hold) s.held.clear();
}

void SetRunLogSink(RunLogSink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.sink = sink;
  if (!sink) return;
  // Held lines go out in logged order with their first stamps, under the lock, so the sink must
  // not log itself.
  for (const std::string& line : s.held) sink(line);
  s.held.clear();
  s.hold = false;
}

bool RunLogEnabled() {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.sink || s.hold;
}

void LogLine(const std::string& utf8) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  // Tested again under the lock, because the state may change after a caller's RunLogEnabled
  // check.
  if (!s.sink && !s.hold) return;
  const std::string line = FormatRunLogLine(Stamp(), utf8);
  if (s.sink) {
    s.sink(line);
  } else {
    s.held.push_back(line);
  }
}

void LogLine(WStrView text) {
  if (!RunLogEnabled()) return;
  LogLine(FromWide(text, kCodePageUtf8));
}

void LogParts(std::initializer_list<WStrView> parts) {
  if (!RunLogEnabled()) return;
  LogLine(JoinParts(parts));
}

void LogParts(std::initializer_list<WStrView> parts, std::uint32_t code) {
  if (!RunLogEnabled()) return;
  WStr line = JoinParts(parts);
  line += WS(": ");
  for (char digit : ResultText(code)) line += static_cast<WChar>(digit);
  LogLine(line);
}

std::string ResultText(std::uint32_t code) {
  char text[16];
  // Eight zero-padded upper-case hex digits: 5 gives "0x00000005".
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

WStr JoinParts(std::initializer_list<WStrView> parts) {
  WStr joined;
  for (WStrView part : parts) joined.append(part.data(), part.size());
  return joined;
}

void LogParts(std::initializer_list<std::string_view> parts) {
  if (!RunLogEnabled()) return;
  std::string line;
  for (std::string_view part : parts) line.append(part.data(), part.size());
  LogLine(line);
}
