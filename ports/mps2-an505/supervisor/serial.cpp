// The image's console channel (supervisor/serial.h reaches it through
// port_serial_init): input is the host's standard input read through
// semihosting, output its standard output, as the host build's --run has
// them. Reading the host blocks the whole board, so it happens only when the
// console layer has nothing buffered and asks whether input has ended,
// which it does only while a reader waits for a byte.
#include "supervisor/serial.h"

#include "ports/mps2-an505/semihosting.h"

namespace {

char rx_buffer[256];
size_t rx_start = 0;
size_t rx_end = 0;
bool rx_ended = false;

bool channel_connected(void) { return true; }

size_t channel_bytes_available(void) { return rx_end - rx_start; }

int channel_read(void) {
    return rx_start < rx_end ? static_cast<unsigned char>(rx_buffer[rx_start++]) : 0xFF;
}

void channel_write(const char *text, size_t len) { semihosting_write_stdout(text, len); }

// Called when nothing is buffered: refills from the host, and reports the
// end once the host's input has ended (or cannot be read).
bool channel_input_ended(void) {
    if (rx_start == rx_end && !rx_ended) {
        long got = semihosting_read_stdin(rx_buffer, sizeof(rx_buffer));
        rx_start = 0;
        rx_end = got > 0 ? static_cast<size_t>(got) : 0;
        rx_ended = got <= 0;
    }
    return rx_ended && rx_start == rx_end;
}

// The host sends whole lines, so input() reads plain lines.
constexpr serial_channel_t kChannel = {channel_connected, channel_bytes_available, channel_read, channel_write,
                                       channel_input_ended, true};

} // namespace

const serial_channel_t *port_serial_init(void) { return &kChannel; }
