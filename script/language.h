// The language code a system language gets: which of the script's texts a
// run shows. Used by start-up, the setup context and the script.
#pragma once

#include <cstdint>

// Language codes: 0 Simplified Chinese, 1 English (and every language
// without a code of its own), 2 Traditional Chinese, 3 French, 4 Russian,
// 5 Japanese, 6 Indonesian, 7 German, 8 Arabic, 9 Korean, 10 Kazakh.
int LanguageCodeOfLangId(std::uint16_t langId);
