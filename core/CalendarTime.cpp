/*
 * Turns the system clock into a calendar record, and separately folds loose hours, minutes and
 * seconds into a time of day.
 */
#include "core/CalendarTime.h"

#include <cmath>

void CalendarTime::Now(CalendarTime& out)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    FromLocalTime(out, localtime_r(&now, &local));
}

void CalendarTime::FromLocalTime(CalendarTime& out, const std::tm* local)
{
    out = CalendarTime();
    if (local == nullptr)
        return;
    out.year = local->tm_year + 1900;
    out.month = u8(local->tm_mon + 1);
    out.weekday = u8(local->tm_wday);
    out.day = u8(local->tm_mday);
    out.hour = u8(local->tm_hour);
    out.minute = u8(local->tm_min);
    out.second = u8(local->tm_sec);
}

void GameTime::ToClock(u32 minutes, u32 hours, TimeOfDay& out, float seconds)
{
    // For 23 h, 59 min and 125.5 s, fmod leaves 5.5 and two minutes carry, making 61; that gives
    // minute 1 and hour 24 % 24 = 0.
    const float s = std::fmod(seconds, 60.0f);
    out.seconds = s;
    // The carried minutes are truncated toward zero to 64 bits; only their low word is added.
    minutes += u32(s64((seconds - s) / 60.0f));
    out.minutes = minutes % 60u;
    out.hours = (hours + minutes / 60u) % 24u;
}
