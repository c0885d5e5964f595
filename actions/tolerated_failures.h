// Which failing actions a run goes on after: a kind's tolerance (its
// definition says it), read by the run's walk, the wizard and setupkit's
// plan alike.
#pragma once

#include <cstdint>

// Whether a non-zero result of the action named `elementName` lets the run
// go on.
bool IsToleratedFailure(const char* elementName, std::uint32_t result);
