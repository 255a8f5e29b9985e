// The calendar arithmetic behind time.localtime and time.mktime: every day
// from 1970 to 2099 converts to a calendar record and back to the same
// second, consecutive days advance the weekday and year-day by one, and
// mktime's normalisation agrees with plain day counting.
#include <gtest/gtest.h>

#include "shared/timeutils/timeutils.h"

namespace {

TEST(Timeutils, EveryDayFrom1970To2099RoundTripsAndAdvancesByOne) {
    timeutils_struct_time_t prev{};
    timeutils_seconds_since_1970_to_struct_time(0, &prev);
    EXPECT_EQ(prev.tm_year, 1970);
    EXPECT_EQ(prev.tm_wday, 3); // a Thursday
    const uint32_t last_day = timeutils_seconds_since_1970(2099, 12, 31, 0, 0, 0) / 86400;
    for (uint32_t day = 1; day <= last_day; day++) {
        uint32_t secs = day * 86400u + 12 * 3600 + 34 * 60 + 56;
        timeutils_struct_time_t tm;
        timeutils_seconds_since_1970_to_struct_time(secs, &tm);
        ASSERT_EQ(timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec),
                  secs)
            << "day " << day;
        ASSERT_EQ(tm.tm_wday, (prev.tm_wday + 1) % 7) << "day " << day;
        ASSERT_EQ(tm.tm_hour, 12);
        ASSERT_EQ(tm.tm_min, 34);
        ASSERT_EQ(tm.tm_sec, 56);
        if (tm.tm_year == prev.tm_year) {
            ASSERT_EQ(tm.tm_yday, prev.tm_yday + 1) << "day " << day;
        } else {
            ASSERT_EQ(tm.tm_yday, 1);
            ASSERT_EQ(prev.tm_yday, timeutils_is_leap_year(prev.tm_year) ? 366 : 365);
        }
        ASSERT_GE(tm.tm_mday, 1);
        ASSERT_LE(tm.tm_mday, timeutils_days_in_month(tm.tm_year, tm.tm_mon));
        prev = tm;
    }
    EXPECT_EQ(prev.tm_year, 2099);
    EXPECT_EQ(prev.tm_mon, 12);
    EXPECT_EQ(prev.tm_mday, 31);
}

TEST(Timeutils, MktimeCarriesEveryFieldLikeCountingDays) {
    const uint32_t base = timeutils_seconds_since_1970(2000, 1, 1, 0, 0, 0);
    EXPECT_EQ(base, 946684800u);
    struct {
        int year, month, mday, hours, minutes, seconds;
        uint32_t expected;
    } cases[] = {
        {2000, 1, 1, 0, 0, 86400 * 366, base + 86400 * 366},   // seconds into a year
        {2000, 1, 1, 0, -1, 0, base - 60},                      // a negative minute borrows
        {2000, 1, 1, -25, 0, 0, base - 25 * 3600},
        {2000, 1, 0, 0, 0, 0, base - 86400},                    // day 0: the last day of December
        {2000, 1, -30, 0, 0, 0, base - 31 * 86400},
        {2000, 3, 0, 0, 0, 0, base + 59 * 86400},               // 29 February in a leap year
        {2001, 3, 0, 0, 0, 0, base + (366 + 58) * 86400},
        {2000, 25, 1, 0, 0, 0, base + (366 + 365) * 86400},     // month 25 is January two years on
        {2002, -11, 1, 0, 0, 0, base + 366 * 86400},            // month -11 is January of the year before
        {2000, 1, 400, 0, 0, 0, base + 399 * 86400},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(timeutils_mktime_1970(c.year, c.month, c.mday, c.hours, c.minutes, c.seconds), c.expected)
            << c.year << "-" << c.month << "-" << c.mday << " " << c.hours << ":" << c.minutes << ":" << c.seconds;
    }
}

} // namespace
