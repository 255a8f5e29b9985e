// The product's version numbers and build date, in the forms the sys
// module and the help greeting show. The date comes from the compiler's
// __DATE__ ("Mmm dd yyyy") turned into year-month-day at compile time.
#pragma once

#define FL_VERSION_MAJOR 1
#define FL_VERSION_MINOR 0
#define FL_VERSION_MICRO 0
#define FL_VERSION_TEXT "1.0.0"

// "yyyy-mm-dd" from __DATE__, with a terminating zero.
struct fl_build_date_t {
    char text[11];
};

constexpr fl_build_date_t fl_build_date_from(const char *d) {
    constexpr const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 1;
    for (int m = 0; m < 12; m++) {
        if (d[0] == months[3 * m] && d[1] == months[3 * m + 1] && d[2] == months[3 * m + 2]) {
            month = m + 1;
        }
    }
    fl_build_date_t out{};
    out.text[0] = d[7];
    out.text[1] = d[8];
    out.text[2] = d[9];
    out.text[3] = d[10];
    out.text[4] = '-';
    out.text[5] = (char)('0' + month / 10);
    out.text[6] = (char)('0' + month % 10);
    out.text[7] = '-';
    out.text[8] = d[4] == ' ' ? '0' : d[4];
    out.text[9] = d[5];
    out.text[10] = '\0';
    return out;
}
static_assert(fl_build_date_from("Feb  3 2025").text[8] == '0' && fl_build_date_from("Dec 20 2026").text[6] == '2');
