#include "base/run_log.h"

#include <chrono>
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
  alignas(LogState) static unsigned char storage[sizeof(LogState)];
  static LogState* state = new (storage) LogState;
  return *state;
}

std::string Stamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#if SETUP_PLATFORM_WINDOWS
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace

std::string FormatRunLogLine(const std::string& stamp, const std::string& utf8) {
  std::string line = stamp;
  line += ' ';
  for (char c : utf8) line += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
  line += "\r\n";
  return line;
}

void HoldRunLog(bool hold) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.hold = hold;
  if (!hold) s.held.clear();
}

void SetRunLogSink(RunLogSink sink) {
  LogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  s.sink = sink;
  if (!sink) return;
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

std::string ResultText(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}
