// Times as the reports and the logs write them: UTC, ISO 8601.
#pragma once

#include <chrono>
#include <string>

namespace lorvane::texts {

// "2026-12-17T09:30:00Z", or with milliseconds "2026-12-17T09:30:00.123Z".
std::string utcText(std::chrono::system_clock::time_point time, bool withMillis);

}  // namespace lorvane::texts
