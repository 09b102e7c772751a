#include "core/CalendarTime.h"

#include <gtest/gtest.h>

namespace
{
struct ClockCase
{
    u32 minutes;
    u32 hours;
    float seconds;
    TimeOfDay expected;
};

const ClockCase kClockCases[] = {
    {59, 23, 90.5f, {0, 0, 30.5f}},   // seconds carry into minutes, minutes into hours, hours wrap
    {0, 0, 0.0f, {0, 0, 0.0f}},       //
    {75, 6, 0.0f, {7, 15, 0.0f}},     // minutes above an hour
    {0, 25, 0.0f, {1, 0, 0.0f}},      // hours wrap at 24
    {0, 1, 3600.25f, {2, 0, 0.25f}},  // a whole hour of seconds
    {5, 1, -30.0f, {1, 5, -30.0f}},   // the remainder keeps the sign of the seconds
    {5, 1, -90.0f, {1, 4, -30.0f}},   // a negative carry lowers the minutes
};

TEST(CalendarTimeTest, ToClockNormalises)
{
    for (const ClockCase& c : kClockCases)
    {
        SCOPED_TRACE(testing::Message() << c.hours << "h " << c.minutes << "m " << c.seconds << "s");
        TimeOfDay out{99, 99, 99.0f};
        GameTime::ToClock(c.minutes, c.hours, out, c.seconds);
        EXPECT_EQ(out.hours, c.expected.hours);
        EXPECT_EQ(out.minutes, c.expected.minutes);
        EXPECT_FLOAT_EQ(out.seconds, c.expected.seconds);
    }
}

TEST(CalendarTimeTest, FromLocalTimeShiftsYearAndMonthAndNullClears)
{
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_wday = 4;
    local.tm_hour = 8;
    local.tm_min = 30;
    local.tm_sec = 60;
    CalendarTime t;
    CalendarTime::FromLocalTime(t, &local);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.month, 12);
    EXPECT_EQ(t.day, 17);
    EXPECT_EQ(t.weekday, 4);
    EXPECT_EQ(t.hour, 8);
    EXPECT_EQ(t.minute, 30);
    EXPECT_EQ(t.second, 60);

    CalendarTime::FromLocalTime(t, nullptr);
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.month, 0);
    EXPECT_EQ(t.day, 0);
    EXPECT_EQ(t.second, 0);

    CalendarTime::Now(t);
    EXPECT_GE(t.year, 2000);
    EXPECT_GE(t.month, 1);
}
} // namespace
