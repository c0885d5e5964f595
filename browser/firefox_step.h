// When the Firefox step runs: the rule the wizard's worker follows and
// setupkit's plan shows.
#pragma once

#include <cstdint>

// True when the Firefox step runs at this report of the main list (`phase`
// 1): right after the next-to-last action has executed.
bool RunsFirefoxStep(std::uint32_t done, std::uint32_t total, std::int32_t phase);
