// PLACEHOLDER USB (see placeholder_usb.h): a 1 MiB RAM disk registered with the
// disk-access layer as FERROLITE and served by the mass-storage class, so the
// host's view of the drive can be tried end to end before the flash-backed
// disk backend exists; and the data port (cdc_acm_1) echoing what it receives.
// The RAM disk's operations run on the USB thread; its state is atomic.
#include "ports/zephyr-fl/placeholder_usb.h"

#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/usbd.h>

#include <atomic>
#include <stdio.h>
#include <string.h>

#include "supervisor/port.h"

namespace {

// Sector n occupies the 512 bytes from n * 512. Static storage starts as zeros, so the drive has
// no volume until the host writes one, and its contents last only until a reset.
uint8_t ram_disk[kPlaceholderDiskSectors * 512];
std::atomic<bool> write_protected{false};
std::atomic<unsigned> syncs{0};

int ram_init(struct disk_info *) { return 0; }

// The flag is read afresh on every query, so a toggle shows in the next status. It acts only
// through this status: ram_write does not consult it.
int ram_status(struct disk_info *) { return write_protected.load() ? DISK_STATUS_WR_PROTECT : DISK_STATUS_OK; }

// Subtracting after the first test avoids the wrap that first + count could have: first 0xFFFFFFFF
// with count 1 would sum to 0 and pass. First 2047 allows count 1 but not 2, and first 2048 passes
// only with count 0.
bool in_range(uint32_t first, uint32_t count) {
    return first <= kPlaceholderDiskSectors && count <= kPlaceholderDiskSectors - first;
}

int ram_read(struct disk_info *, uint8_t *buf, uint32_t first, uint32_t count) {
    if (!in_range(first, count)) {
        return -EIO;
    }
    // The range check also bounds the arithmetic: offset and length are at most 2048 * 512 bytes,
    // so neither product overflows 32 bits.
    memcpy(buf, ram_disk + first * 512u, count * 512u);
    return 0;
}

int ram_write(struct disk_info *, const uint8_t *buf, uint32_t first, uint32_t count) {
    if (!in_range(first, count)) {
        return -EIO;
    }
    memcpy(ram_disk + first * 512u, buf, count * 512u);
    return 0;
}

int ram_ioctl(struct disk_info *, uint8_t cmd, void *buf) {
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buf) = kPlaceholderDiskSectors;
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buf) = 512;
        return 0;
    // Writes are already in ram_disk when ram_write returns, so there is nothing to flush; the
    // request is only counted for the report.
    case DISK_IOCTL_CTRL_SYNC:
        syncs.fetch_add(1);
        return 0;
    default:
        return -ENOTSUP;
    }
}

constexpr struct disk_operations ram_ops = {ram_init, ram_status, ram_read, ram_write, ram_ioctl};
// The disk layer links this record into its own list, so it is neither const nor local. The name
// must match the disk name given to USBD_DEFINE_MSC_LUN, which is how the mass-storage class finds
// the disk.
struct disk_info ram_disk_info = {nullptr, "FERROLITE", &ram_ops, nullptr};

USBD_DEVICE_DEFINE(placeholder_usbd, DEVICE_DT_GET(DT_NODELABEL(usbhs)), 0x2fe3, 0x0001);
USBD_DESC_LANG_DEFINE(placeholder_lang);
USBD_DESC_MANUFACTURER_DEFINE(placeholder_mfr, "Nordic Semiconductor");
USBD_DESC_PRODUCT_DEFINE(placeholder_product, "nRF54H20 DK");
USBD_DESC_CONFIG_DEFINE(placeholder_fs_desc, "FS Configuration");
USBD_CONFIGURATION_DEFINE(placeholder_fs_config, 0x80, 100, &placeholder_fs_desc);

const struct device *const data_port = DEVICE_DT_GET(DT_NODELABEL(cdc_acm_1));
char data_buffer[128];
struct k_msgq data_queue;

void data_irq(const struct device *dev, void *) {
    uart_irq_update(dev);
    bool got = false;
    uint8_t byte;
    while (uart_irq_rx_ready(dev) && uart_fifo_read(dev, &byte, 1) == 1) {
        // An interrupt handler must not block, hence K_NO_WAIT; with 128 bytes already waiting,
        // the new byte is dropped.
        k_msgq_put(&data_queue, &byte, K_NO_WAIT);
        got = true;
    }
    // Waking after the bytes are queued means the main thread finds them when it next polls; one
    // wake-up covers the whole batch.
    if (got) {
        port_wake_main_task();
    }
}

} // namespace

USBD_DEFINE_MSC_LUN(placeholder_ferrolite, "FERROLITE", "Zephyr", "FlashDisk", "0.00");

// The queue is initialised before the receive interrupt that fills it is enabled, and the disk is
// registered before USB can ask for it. If the data port is not ready, only its echo is missing.
void placeholder_usb_start(void) {
    k_msgq_init(&data_queue, data_buffer, 1, sizeof(data_buffer));
    if (device_is_ready(data_port) && uart_irq_callback_user_data_set(data_port, data_irq, nullptr) == 0) {
        uart_irq_rx_enable(data_port);
    }
    int err = disk_access_register(&ram_disk_info);
    if (err != 0) {
        printk("placeholder: disk register failed (%d)\n", err);
        return;
    }
    struct usbd_context *ctx = &placeholder_usbd;
    // The chain stops at the first failure and err keeps that step's code. The configuration must
    // be added before classes can join it, and everything must be registered before usbd_init.
    if ((err = usbd_add_descriptor(ctx, &placeholder_lang)) != 0 || (err = usbd_add_descriptor(ctx, &placeholder_mfr)) != 0 ||
        (err = usbd_add_descriptor(ctx, &placeholder_product)) != 0 ||
        (err = usbd_add_configuration(ctx, USBD_SPEED_FS, &placeholder_fs_config)) != 0 ||
        (err = usbd_register_class(ctx, "cdc_acm_0", USBD_SPEED_FS, 1)) != 0 ||
        (err = usbd_register_class(ctx, "cdc_acm_1", USBD_SPEED_FS, 1)) != 0 ||
        (err = usbd_register_class(ctx, "msc_0", USBD_SPEED_FS, 1)) != 0 ||
        (err = usbd_device_set_code_triple(ctx, USBD_SPEED_FS, 0xEF, 0x02, 0x01)) != 0 ||
        (err = usbd_init(ctx)) != 0 || (err = usbd_enable(ctx)) != 0) {
        printk("placeholder: USB start failed (%d)\n", err);
        return;
    }
    printk("placeholder: USB enabled, RAM disk of %u sectors\n", kPlaceholderDiskSectors);
}

void placeholder_usb_poll(void) {
    uint8_t byte;
    while (k_msgq_get(&data_queue, &byte, K_NO_WAIT) == 0) {
        uart_poll_out(data_port, byte);
    }
}

// Load and store are separate steps, so calls must come from one thread; two overlapping calls
// could both store the same state.
bool placeholder_usb_toggle_write_protect(void) {
    bool now = !write_protected.load();
    write_protected.store(now);
    return now;
}

void placeholder_usb_report(char *text, size_t size) {
    // The RAM disk is read while the USB thread may write it: a test reads it
    // only after its writes were answered.
    const uint8_t *s = ram_disk + 512;
    // The longest line takes 84 bytes with its terminator; a smaller buffer gets a truncated but
    // terminated text.
    snprintf(text, size,
             "disk: sectors %u syncs %u wp %d sector1 %02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x%02x\r\n",
             kPlaceholderDiskSectors, syncs.load(), write_protected.load() ? 1 : 0, s[0], s[1], s[2], s[3], s[4], s[5],
             s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]);
}
