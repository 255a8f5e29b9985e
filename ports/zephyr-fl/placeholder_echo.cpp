// PLACEHOLDER firmware, standing in for the run cycle until it exists; it goes
// away with it. It brings up the port, the USB console and the FERROLITE
// drive (the banner says whether the drive was created, mounted or is
// missing, so a reboot shows that the flash survived), prints a banner and echoes
// every byte it receives (the status LED stays lit while it runs), except
// three control bytes: Ctrl-B prints the
// banner again, Ctrl-R reboots and Ctrl-O writes 1 MiB of output (so tests can check that output nobody reads
// never blocks the board). It sleeps in port_idle_until_interrupt with no
// timeout, so it also shows that console wake-ups are never lost.
#include "ports/zephyr-fl/placeholder_echo.h"

#include <zephyr/device.h>
#include <zephyr/drivers/gpio.h>
#include <zephyr/drivers/hwinfo.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/printk.h>

#include <stdio.h>

#include "supervisor/filesystem.h"
#include "supervisor/flash.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

namespace {

constexpr uint32_t kRxQueueSize = 128;

const struct device *const console = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0));
const struct device *const led_port = DEVICE_DT_GET(DT_NODELABEL(gpio9));
constexpr gpio_pin_t kLedPin = 0; // the status LED
char rx_buffer[kRxQueueSize];
struct k_msgq rx_queue;

// Receive interrupt: move every byte the device offers into the queue.
void console_irq(const struct device *dev, void *user_data) {
    (void)user_data;
    uart_irq_update(dev);
    bool got = false;
    uint8_t byte;
    while (uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        if (k_msgq_put(&rx_queue, &byte, K_NO_WAIT) != 0) {
            printk("placeholder: receive queue overflow\n");
        }
        got = true;
    }
    if (got) {
        port_wake_main_task();
    }
}

void write_text(const char *text) {
    for (const char *p = text; *p != '\0'; p++) {
        uart_poll_out(console, static_cast<unsigned char>(*p));
    }
}

// Brings the FERROLITE drive up as the run cycle will, and names the
// outcome for the banner: a blank flash becomes a fresh drive, an existing
// drive is mounted unchanged, and without a drive the board would start in
// safe mode (SAFE_MODE_NO_FERROLITE).
const char *bring_up_drive(void) {
    bool blank = supervisor_flash_init() && supervisor_flash_is_blank();
    if (!filesystem_init(true, false)) {
        printk("placeholder: no drive; safe mode %d\n", static_cast<int>(SAFE_MODE_NO_FERROLITE));
        return "missing";
    }
    return blank ? "created" : "mounted";
}

void flood(void) {
    static const char line[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n"; // 64 bytes
    for (unsigned sent = 0; sent < kPlaceholderFloodSize; sent += sizeof(line) - 1) {
        write_text(line);
    }
    write_text("flood done\r\n");
    printk("placeholder: flood done\n");
}

} // namespace

int placeholder_echo_main(void) {
    port_init();
    k_msgq_init(&rx_queue, rx_buffer, 1, kRxQueueSize);
    if (!device_is_ready(console) || uart_irq_callback_user_data_set(console, console_irq, nullptr) != 0) {
        printk("placeholder: console not ready\n");
        return 1;
    }
    uart_irq_rx_enable(console);
    gpio_pin_configure(led_port, kLedPin, GPIO_OUTPUT_ACTIVE);

    const char *drive = bring_up_drive();
    uint8_t uid[8] = {};
    hwinfo_get_device_id(uid, sizeof(uid));
    static char banner[96];
    snprintf(banner, sizeof(banner), "ferrolite placeholder echo: drive %s uid %02x%02x%02x%02x%02x%02x%02x%02x\r\n",
             drive, uid[0], uid[1], uid[2], uid[3], uid[4], uid[5], uid[6], uid[7]);
    write_text(banner);
    printk("placeholder: drive %s\n", drive);

    for (;;) {
        uint8_t byte;
        while (k_msgq_get(&rx_queue, &byte, K_NO_WAIT) == 0) {
            if (byte == kPlaceholderReboot) {
                write_text("\r\nrebooting\r\n");
                reset_cpu();
            } else if (byte == kPlaceholderStatus) {
                write_text(banner);
            } else if (byte == kPlaceholderFlood) {
                flood();
            } else {
                uart_poll_out(console, byte);
            }
        }
        port_idle_until_interrupt();
    }
}
