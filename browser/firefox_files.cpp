#include "browser/firefox_files.h"

namespace {

WChar LowerAscii(WChar c) { return c >= WS('A') && c <= WS('Z') ? static_cast<WChar>(c - WS('A') + WS('a')) : c; }

bool ContainsNoCase(WStrView text, WStrView part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    std::size_t i = 0;
    while (i < part.size() && LowerAscii(text[at + i]) == LowerAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

}  // namespace

bool IsRootCertificatePath(WStrView fullPath) {
  const std::size_t slash = fullPath.rfind(WS('\\'));
  const WStrView name = slash == WStrView::npos ? fullPath : fullPath.substr(slash + 1);
  return fullPath.find(WS(".cer")) != WStrView::npos && ContainsNoCase(name, WS("root"));
}

bool FirefoxStepReads(WStrView pathInToolFolder) {
  return !pathInToolFolder.empty() && pathInToolFolder.find_first_of(WS("\\/")) == WStrView::npos;
}
