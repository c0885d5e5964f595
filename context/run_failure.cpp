#include "context/run_failure.h"

#include "base/codepage.h"
#include "base/run_log.h"

namespace {

WStr Joined(std::initializer_list<WStrView> parts) {
  WStr what;
  for (WStrView part : parts) what.append(part.data(), part.size());
  return what;
}

}  // namespace

WStr ResultWide(std::uint32_t code) { return ToWide(ResultText(code), kCodePageUtf8); }

void RunFailure::Note(const WStr& what) {
  if (text_.empty()) text_ = what;
  LogParts({WS("failed: "), what});
}

void RunFailure::Note(std::initializer_list<WStrView> parts) { Note(Joined(parts)); }

void RunFailure::Note(std::initializer_list<WStrView> parts, std::uint32_t code) {
  Note(Joined(parts).append(WS(": ")).append(ResultWide(code)));
}
