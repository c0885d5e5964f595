// Scheduled tasks through Task Scheduler 1.0.
#pragma once

#include <cstdint>

#include "base/platform.h"
#include "base/result.h"

// Operation codes of ScheduledTaskOp.
constexpr std::uint32_t kTaskCreate = 0;  // create, replacing a task of the same name
constexpr std::uint32_t kTaskDelete = 1;  // delete; a missing task is not an error
constexpr std::uint32_t kTaskRun = 2;     // run now
constexpr std::uint32_t kTaskEnd = 3;     // end a running instance

// When a created task starts.
enum class TaskStart : std::uint8_t {
  kEveryInterval,  // every intervalMinutes minutes through the whole day
  kAtLogon,        // when the user logs on; intervalMinutes is not read
};

// Creates, deletes, runs or ends the task `name`. A created task starts
// `application` with `parameters` as `start` says (an interval trigger from
// 00:01 of today's UTC date), for the current user while logged on, with
// `comment`. A null or empty name, and a create without an application or
// (every interval) with interval 0, change nothing and return 0. Other codes
// do nothing. Returns 0 or the failing HRESULT.
Result ScheduledTaskOp(const WChar* name, const WChar* application, const WChar* parameters,
                       std::uint32_t intervalMinutes, std::uint32_t operation, const WChar* comment,
                       TaskStart start = TaskStart::kEveryInterval);
