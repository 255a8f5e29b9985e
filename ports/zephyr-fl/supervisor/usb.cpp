// The USB device on this board: one start per power-up that adds the string
// descriptors, builds the serial port objects, registers the mass-storage
// disk (ports/zephyr-fl/supervisor/usb_disk.cpp) and the classes for each
// speed, and enables the device.
#include "supervisor/usb.h"

#include <zephyr/device.h>
#include <zephyr/drivers/uart.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/usbd.h>


#include "ports/zephyr-fl/common-hal/usb_cdc/Serial.h"
#include "ports/zephyr-fl/supervisor/usb_disk.h"
#include "supervisor/port_heap.h"

// Brings the USB device up once and holds the two serial port objects the rest of the firmware
// asks for. usb_init reads the two enable flags, so they have to be settled before it runs; it
// then publishes console_port and data_port, registers the disk and the classes, and starts the
// stack. From there control arrives through usb_message, which follows the cable's supply on
// controllers that can detect it. The console channel in serial.cpp asks for the console port and,
// outside run mode, gets no channel while that pointer is null, so usb_init has to come before
// port_serial_init.
bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

namespace {

// Size of the data port's receive queue only; the console's bytes are queued in serial.cpp.
constexpr size_t kSerialQueueBytes = 128;

usb_cdc_serial_obj_t console_serial;
usb_cdc_serial_obj_t data_serial;
// Null means the port is disabled, not yet started or, for the data port, left without memory for
// its queue. When set, they point at the static objects above, so nobody frees them.
usb_cdc_serial_obj_t *console_port = nullptr;
usb_cdc_serial_obj_t *data_port = nullptr;


USBD_DEVICE_DEFINE(ferrolite_usbd, DEVICE_DT_GET(DT_NODELABEL(usbhs)), 0x2fe3, 0x0001);
USBD_DESC_LANG_DEFINE(ferrolite_lang);
USBD_DESC_MANUFACTURER_DEFINE(ferrolite_mfr, "Nordic Semiconductor");
USBD_DESC_PRODUCT_DEFINE(ferrolite_product, "nRF54H20 DK");
USBD_DESC_CONFIG_DEFINE(fs_cfg_desc, "FS Configuration");
USBD_DESC_CONFIG_DEFINE(hs_cfg_desc, "HS Configuration");
// Each speed has its own configuration object because classes are registered per speed, and a
// high-speed controller carries both.
USBD_CONFIGURATION_DEFINE(fs_config, 0x80, 100, &fs_cfg_desc);
USBD_CONFIGURATION_DEFINE(hs_config, 0x80, 100, &hs_cfg_desc);

// A serial port object with its receive queue from the outer heap, or null.
// (The queue is taken once per power-up; a second start, which only a host
// test makes, keeps it.)
uint8_t *data_buffer = nullptr;

// Used for the data port only, since data_buffer holds a single queue: a second port built through
// here would share the same bytes.
usb_cdc_serial_obj_t *make_serial(usb_cdc_serial_obj_t *self, const struct device *dev) {
    if (data_buffer == nullptr) {
        data_buffer = static_cast<uint8_t *>(port_malloc(kSerialQueueBytes, true));
    }
    uint8_t *buffer = data_buffer;
    if (buffer == nullptr) {
        return nullptr;
    }
    // A device that is not ready is only reported. The object is still returned, so the port
    // exists for Python although its device did not come up.
    if (!usb_cdc_serial_construct(self, dev, buffer, kSerialQueueBytes)) {
        printk("usb: %s not ready\n", dev->name);
    }
    return self;
}

// Runs on messages from the USB stack. Where the controller detects VBUS, this is the only place
// the device is enabled, so plugging in the cable enables it and pulling the cable disables it
// again; usb_init enables it directly only when there is no such detection.
void usb_message(struct usbd_context *const ctx, const struct usbd_msg *const msg) {
    if (msg->type == USBD_MSG_VBUS_READY) {
        if (usbd_enable(ctx) != 0) {
            printk("cpusb: Failed to enable device support\n");
        }
    } else if (msg->type == USBD_MSG_VBUS_REMOVED) {
        if (usbd_disable(ctx) != 0) {
            printk("cpusb: Failed to disable device support\n");
        }
    }
}

// Registers the enabled serial classes and the mass-storage class for one
// speed's configuration; false after a failure (already reported).
bool register_classes(struct usbd_context *ctx, enum usbd_speed speed) {
    int err;
    // Chooses only the wording of the log: usb_init has already printed the class line for high
    // speed, so the lines here are for full speed.
    bool hs = speed == USBD_SPEED_HS;
    if (!hs && usb_cdc_console_is_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
    }
    // err is assigned only when the class is enabled, because the flag is tested first. The class
    // name has to match the instance behind the port's device: cdc_acm_0 is the console and
    // cdc_acm_1 the data port. With the default flags, each speed gets cdc_acm_0 and msc_0.
    if (usb_cdc_console_is_enabled && (err = usbd_register_class(ctx, "cdc_acm_0", speed, 1)) != 0) {
        hs ? printk("Failed to add register classes %d\n", err) : printk("Failed to add register classes\n");
        return false;
    }
    if (!hs && usb_cdc_data_is_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
    }
    if (usb_cdc_data_is_enabled && (err = usbd_register_class(ctx, "cdc_acm_1", speed, 1)) != 0) {
        hs ? printk("Failed to add register classes %d\n", err) : printk("Failed to add register classes\n");
        return false;
    }
    // The drive is registered whatever the serial flags say, so a board with both ports disabled
    // still shows its disk.
    if ((err = usbd_register_class(ctx, "msc_0", speed, 1)) != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return false;
    }
    return true;
}

} // namespace

// The second argument is the disk name by which the mass-storage class finds its backend. It has
// to equal the name in ferrolite_disk (usb_disk.cpp), or the unit has no disk behind it.
USBD_DEFINE_MSC_LUN(ferrolite, "FERROLITE", "Zephyr", "FlashDisk", "0.00");

// Returns the ports to their state before usb_init. The data port's receive interrupt is turned
// off first, since it could otherwise still store a byte in the queue freed below. The enable
// flags keep their values; usb_set_defaults resets those.
void usb_reset_for_tests(void) {
    if (data_port != nullptr) {
        uart_irq_rx_disable(data_port->uart_device);
    }
    console_port = nullptr;
    data_port = nullptr;
    usb_cdc_set_module_ports(nullptr, nullptr);
    port_free(data_buffer);
    // Cleared so that the next make_serial takes a new queue instead of reusing the freed one.
    data_buffer = nullptr;
}

// Has an effect on the device only before usb_init, which reads both flags once for the ports and
// again while registering classes.
void usb_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

bool usb_connected(void) { return false; }

void usb_disconnect(void) {}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) { return console_port; }

usb_cdc_serial_obj_t *usb_cdc_serial_get_data(void) { return data_port; }

// The steps run in a fixed order, and the first failure is printed and ends the start, leaving the
// earlier steps in place. The caller gets no result.
void usb_init(void) {
    struct usbd_context *ctx = &ferrolite_usbd;
    int err;
    printk("Initializing USB\n");
    printk("Adding language descriptor\n");
    if ((err = usbd_add_descriptor(ctx, &ferrolite_lang)) != 0) {
        printk("cpusb: Failed to initialize language descriptor (%d)\n", err);
        return;
    }
    if ((err = usbd_add_descriptor(ctx, &ferrolite_mfr)) != 0) {
        printk("cpusb: Failed to initialize manufacturer descriptor (%d)\n", err);
        return;
    }
    if ((err = usbd_add_descriptor(ctx, &ferrolite_product)) != 0) {
        printk("cpusb: Failed to initialize product descriptor (%d)\n", err);
        return;
    }
    console_port = nullptr;
    if (usb_cdc_console_is_enabled) {
        // The console object gets no receive buffer, because serial.cpp owns the queue and the
        // interrupt callback of cdc_acm_0.
        usb_cdc_serial_construct_console(&console_serial, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0)));
        console_port = &console_serial;
    }
    data_port = usb_cdc_data_is_enabled ? make_serial(&data_serial, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_1)))
                                        : nullptr;
    usb_cdc_set_module_ports(console_port, data_port);
    // The disk has to be known to the disk-access layer before the device is enabled, since the
    // host may ask for its size and sectors as soon as it has enumerated the drive.
    if ((err = usb_disk_register()) != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
    // A full-speed controller skips this block. A high-speed one goes on to the full-speed part as
    // well, because it must also work behind a full-speed port.
    if (usbd_caps_speed(ctx) == USBD_SPEED_HS) {
        printk("Adding High-Speed configuration\n");
        if (usbd_add_configuration(ctx, USBD_SPEED_HS, &hs_config) != 0) {
            printk("cpusb: Failed to add High-Speed configuration\n");
            return;
        }
        printk("Registering High-Speed cdc_acm class\n");
        if (!register_classes(ctx, USBD_SPEED_HS)) {
            return;
        }
        printk("Registered MSC class for high speed\n");
        // The standard class triple for a device that groups interfaces with association
        // descriptors. Hosts need it to treat the two interfaces of a serial port as one function
        // beside the drive.
        usbd_device_set_code_triple(ctx, USBD_SPEED_HS, 0xEF, 0x02, 0x01);
    }
    printk("Adding Full-Speed configuration\n");
    if (usbd_add_configuration(ctx, USBD_SPEED_FS, &fs_config) != 0) {
        printk("cpusb: Failed to add Full-Speed configuration\n");
        return;
    }
    if (!register_classes(ctx, USBD_SPEED_FS)) {
        return;
    }
    usbd_device_set_code_triple(ctx, USBD_SPEED_FS, 0xEF, 0x02, 0x01);
    printk("Setting self powered\n");
    usbd_self_powered(ctx, false);
    printk("Registering callback\n");
    // Registered before usbd_init and before anything enables the device, so that no VBUS message
    // is lost; a missed ready message would leave the device disabled.
    if (usbd_msg_register_cb(ctx, usb_message) != 0) {
        printk("cpusb: Failed to register message callback\n");
        return;
    }
    printk("usbd_init\n");
    if (usbd_init(ctx) != 0) {
        printk("cpusb: Failed to initialize device support\n");
        return;
    }
    printk("USB initialized\n");
    // Without VBUS detection no ready message will come, so the device is enabled here at once.
    if (!usbd_can_detect_vbus(ctx)) {
        if (usbd_enable(ctx) != 0) {
            printk("cpusb: Failed to enable device support\n");
            return;
        }
        printk("usbd enabled\n");
    }
}
