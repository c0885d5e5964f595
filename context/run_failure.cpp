/*
 * Records why a run failed: only the first text noted is kept, yet every text noted is logged with
 * "failed: "; the joined forms append a result code's text.
 */
#include "context/run_failure.h"

#include "base/codepage.h"
#include "base/run_log.h"

WStr ResultWide(std::uint32_t code) { return ToWide(ResultText(code), kCodePageUtf8); }

void RunFailure::Note(const WStr& what) {
  if (text_.empty()) text_ = what;
  LogParts({WS("failed: "), what});
}

void RunFailure::Note(std::initializer_list<WStrView> parts) { Note(JoinParts(parts)); }

void RunFailure::Note(std::initializer_list<WStrView> parts, std::uint32_t code) {
  Note(JoinParts(parts).append(WS(": ")).append(ResultWide(code)));
}
