// Calendar conversions in 32-bit unsigned seconds since 1970-01-01. Dates
// are counted from 1968-03-01 internally, so the leap day falls at the end
// of each four-year cycle and month lengths need no special case.
#include "shared/timeutils/timeutils.h"

namespace {

// Converts between calendar fields and seconds since 1970. The forward path adds up whole years,
// earlier leap days and the day of the year; the reverse path splits the day count into four-year
// cycles starting in March and then walks the months. The mktime path carries out-of-range fields
// upward before it takes the forward path. Months index the tables directly, so outside mktime
// they must already be 1 to 12.
constexpr uint16_t days_since_jan1[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Starts at March. The closing 29 also ends the month walk: the largest day, 365, leaves 28 after
// the first eleven months.
constexpr uint8_t days_from_march[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

// Rounds down for positive b, where plain division rounds toward zero: -1 by 60 gives -1, so the
// caller's remainder is 59.
constexpr int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

bool timeutils_is_leap_year(unsigned year) {
    return year % 4 == 0;
}

unsigned timeutils_days_in_month(unsigned year, unsigned month) {
    // The 13th entry serves December: 365 - 334 = 31.
    unsigned days = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days++;
    }
    return days;
}

unsigned timeutils_year_day(unsigned year, unsigned month, unsigned date) {
    unsigned yday = days_since_jan1[month - 1] + date;
    if (month >= 3 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

uint32_t timeutils_seconds_since_1970(unsigned year, unsigned month, unsigned date, unsigned hour,
                                      unsigned minute, unsigned second) {
    // 719051 is 1970 * 365 + 1, which makes 1970-01-01 day 0. The division counts leap days of
    // earlier years only, so it first gives 1 in 1973.
    uint32_t days = year * 365 + (year - 1969) / 4 + timeutils_year_day(year, month, date) - 719051;
    return days * 86400u + hour * 3600u + minute * 60u + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t t, timeutils_struct_time_t *tm) {
    uint32_t secs_of_day = t % 86400;
    tm->tm_hour = (uint8_t)(secs_of_day / 3600);
    tm->tm_min = (uint8_t)(secs_of_day / 60 % 60);
    tm->tm_sec = (uint8_t)(secs_of_day % 60);
    uint32_t days = t / 86400;
    tm->tm_wday = (uint8_t)((days + 3) % 7); // 1970-01-01 was a Thursday
    days += 671;                              // days since 1968-03-01
    uint32_t cycle_day = days % 1461;
    uint32_t year_in_cycle = cycle_day / 365;
    // 1972-02-29 is cycle day 1460, and 1460 / 365 gives 4; held at 3, it leaves day 365, which
    // the walk turns into February 29.
    if (year_in_cycle > 3) {
        year_in_cycle = 3; // the leap day at the end of the cycle
    }
    unsigned year = 1968 + 4 * (days / 1461) + year_in_cycle;
    uint32_t day = cycle_day - 365 * year_in_cycle;
    unsigned month = 0;
    while (day >= days_from_march[month]) {
        day -= days_from_march[month];
        month++;
    }
    month += 3;
    if (month > 12) {
        month -= 12; // January and February belong to the next year
        year++;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)month;
    tm->tm_mday = (uint8_t)(day + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, month, tm->tm_mday);
}

uint32_t timeutils_mktime_1970(int year, int month, int mday, int hours, int minutes, int seconds) {
    minutes += floor_div(seconds, 60);
    seconds -= floor_div(seconds, 60) * 60;
    hours += floor_div(minutes, 60);
    minutes -= floor_div(minutes, 60) * 60;
    mday += floor_div(hours, 24);
    hours -= floor_div(hours, 24) * 24;
    month -= 1; // months counted from 0 while carrying
    // Months settle before days because the loops below look up month lengths. Month 0 becomes
    // December of the year before.
    year += floor_div(month, 12);
    month = month - floor_div(month, 12) * 12 + 1;
    // Steps back first, since the borrowed days are those of the previous month: 2024-03-00
    // becomes 2024-02-29.
    while (mday < 1) {
        if (--month == 0) {
            month = 12;
            year--;
        }
        mday += (int)timeutils_days_in_month((unsigned)year, (unsigned)month);
    }
    while (mday > (int)timeutils_days_in_month((unsigned)year, (unsigned)month)) {
        mday -= (int)timeutils_days_in_month((unsigned)year, (unsigned)month);
        if (++month == 13) {
            month = 1;
            year++;
        }
    }
    return timeutils_seconds_since_1970((unsigned)year, (unsigned)month, (unsigned)mday, (unsigned)hours,
                                        (unsigned)minutes, (unsigned)seconds);
}
