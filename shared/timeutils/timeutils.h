// Calendar arithmetic for the time module: seconds since 1970 to a calendar
// record and back, with the normalisation mktime applies. Valid from 1901 to
// 2099, where every fourth year is a leap year.
#pragma once

#include <stdint.h>

struct timeutils_struct_time_t {
    uint16_t tm_year;
    uint8_t tm_mon;  // 1-12
    uint8_t tm_mday; // 1-31
    uint8_t tm_hour;
    uint8_t tm_min;
    uint8_t tm_sec;
    uint8_t tm_wday; // 0 = Monday
    uint16_t tm_yday; // 1-366
};

bool timeutils_is_leap_year(unsigned year);
unsigned timeutils_days_in_month(unsigned year, unsigned month);
unsigned timeutils_year_day(unsigned year, unsigned month, unsigned date);
uint32_t timeutils_seconds_since_1970(unsigned year, unsigned month, unsigned date, unsigned hour,
                                      unsigned minute, unsigned second);
void timeutils_seconds_since_1970_to_struct_time(uint32_t t, timeutils_struct_time_t *tm);
// Carries out-of-range fields into the next larger one (floor semantics for
// negative values) and returns the normalised time in seconds since 1970.
uint32_t timeutils_mktime_1970(int year, int month, int mday, int hours, int minutes, int seconds);
