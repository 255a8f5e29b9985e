// The banner text, put together at compile time: the build date comes from
// the compiler's __DATE__ ("Mmm dd yyyy") rewritten as YYYY-MM-DD, so the
// image holds one finished string and no start-up code builds it.
#include "supervisor/banner.h"

namespace {

constexpr char kPrefix[] = "Osterfield Ferrolite " SUPERVISOR_VERSION " on ";
constexpr char kSuffix[] = "; nRF54H20 DK with nrf54h20";
constexpr char kDate[] = __DATE__;
constexpr char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

constexpr int month_number() {
    for (int m = 0; m < 12; m++) {
        if (kDate[0] == kMonths[3 * m] && kDate[1] == kMonths[3 * m + 1] && kDate[2] == kMonths[3 * m + 2]) {
            return m + 1;
        }
    }
    return 0;
}

struct banner_text_t {
    char text[sizeof(kPrefix) - 1 + 10 + sizeof(kSuffix)];
};

constexpr banner_text_t make_banner() {
    banner_text_t b{};
    unsigned n = 0;
    for (unsigned i = 0; i + 1 < sizeof(kPrefix); i++) {
        b.text[n++] = kPrefix[i];
    }
    const char date[10] = {kDate[7], kDate[8], kDate[9], kDate[10], '-',
                           (char)('0' + month_number() / 10), (char)('0' + month_number() % 10), '-',
                           kDate[4] == ' ' ? '0' : kDate[4], kDate[5]};
    for (char c : date) {
        b.text[n++] = c;
    }
    for (unsigned i = 0; i < sizeof(kSuffix); i++) {
        b.text[n++] = kSuffix[i];
    }
    return b;
}

constexpr banner_text_t kBanner = make_banner();
static_assert(kBanner.text[sizeof(kBanner.text) - 1] == '\0');

} // namespace

const char *supervisor_banner(void) {
    return kBanner.text;
}

const char *supervisor_version(void) {
    return SUPERVISOR_VERSION;
}
