/*
 * Maps a localized string key to the engine's fallback text by linear search through a fixed
 * table.
 */
#include "script/builtin_texts.h"

#include <cstring>
#include <iterator>

namespace {

struct BuiltinText {
  const char* key;
  const char* text;
};
const BuiltinText kBuiltinTexts[] = {{kNeedAdminKey, kNeedAdminText},
                                     {kInstallerDamagedKey, kInstallerDamagedText}};

}  // namespace

const char* BuiltinTextOf(const char* key) {
  // A null key finds nothing, as does any unknown key.
  if (!key) return nullptr;
  for (const BuiltinText& entry : kBuiltinTexts)
    if (std::strcmp(entry.key, key) == 0) return entry.text;
  return nullptr;
}
