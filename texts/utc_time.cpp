/*
 * Writes a clock time as UTC text, whatever the machine's time zone; gmtime_r fills the caller's
 * own tm, so no static buffer is shared between threads.
 */
#include "utc_time.h"

#include <cstdio>
#include <ctime>

namespace lorvane::texts {

std::string utcText(std::chrono::system_clock::time_point time, bool withMillis) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    if (!withMillis) return std::string(text) + "Z";
    // Modulo 1000 drops the whole seconds: 61007 ms leaves 7, which %03d pads to ".007".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    char withFraction[48];
    std::snprintf(withFraction, sizeof withFraction, "%s.%03dZ", text, static_cast<int>(millis));
    return withFraction;
}

}  // namespace lorvane::texts
