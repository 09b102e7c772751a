#pragma once

#include "core/Types.h"

#include <ctime>

// A calendar date and wall-clock time, filled from the local clock.
struct CalendarTime
{
    s32 year = 0;   // the full year
    u8 month = 0;   // 1-12
    u8 weekday = 0; // 0 = Sunday
    u8 day = 0;     // 1-31
    u8 hour = 0;    // 0-23
    u8 minute = 0;  // 0-59
    u8 second = 0;  // 0-60

    // Clears the record, then fills it from the current local time.
    static void Now(CalendarTime& out);
    // Clears the record, then fills it from a broken-down local time; null leaves it cleared.
    static void FromLocalTime(CalendarTime& out, const std::tm* local);
};

// A time of day. Attribute text form "%u:%u:%f" (hours and minutes without leading zeros).
struct TimeOfDay
{
    u32 hours = 0;   // 0-23
    u32 minutes = 0; // 0-59
    float seconds = 0.0f;

    bool operator==(const TimeOfDay&) const = default;
};

namespace GameTime
{
// Normalises whole hours, whole minutes and fractional seconds: the seconds keep their sign
// and fraction below 60, the overflow carries into minutes and hours, hours wrap at 24.
void ToClock(u32 minutes, u32 hours, TimeOfDay& out, float seconds);
} // namespace GameTime
