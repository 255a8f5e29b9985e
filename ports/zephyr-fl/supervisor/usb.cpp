// The USB device on this board: one start per power-up that adds the string
// descriptors, builds the serial port objects, registers the mass-storage
// disk and the classes for each speed and enables the device; and the disk
// backend that shows the FERROLITE drive to the host. The backend runs on
// the USB thread: it takes the drive's block device under the flash mutex,
// keeps the write-protection and lock rules, and turns the host's
// synchronise after a change into an auto-reload trigger.
#include "supervisor/usb.h"

#include <zephyr/device.h>
#include <zephyr/kernel.h>
#include <zephyr/storage/disk_access.h>
#include <zephyr/sys/errno.h>
#include <zephyr/sys/printk.h>
#include <zephyr/usb/usbd.h>

#include <atomic>
#include <string.h>

#include "extmod/vfs_blockdev.h"
#include "lib/fatfs/ff.h"
#include "ports/zephyr-fl/common-hal/usb_cdc/Serial.h"
#include "supervisor/filesystem.h"
#include "supervisor/internal_flash.h"
#include "supervisor/port_heap.h"
#include "supervisor/shared/reload.h"

bool usb_cdc_console_is_enabled = true;
bool usb_cdc_data_is_enabled = false;

namespace {

constexpr size_t kSerialQueueBytes = 128;

usb_cdc_serial_obj_t console_serial;
usb_cdc_serial_obj_t data_serial;
usb_cdc_serial_obj_t *console_port = nullptr;
usb_cdc_serial_obj_t *data_port = nullptr;

std::atomic<bool> locked{false};        // this side holds the drive's block-device lock
std::atomic<bool> content_write{false}; // the host wrote file-system content since its last synchronise

USBD_DEVICE_DEFINE(ferrolite_usbd, DEVICE_DT_GET(DT_NODELABEL(usbhs)), 0x2fe3, 0x0001);
USBD_DESC_LANG_DEFINE(ferrolite_lang);
USBD_DESC_MANUFACTURER_DEFINE(ferrolite_mfr, "Nordic Semiconductor");
USBD_DESC_PRODUCT_DEFINE(ferrolite_product, "nRF54H20 DK");
USBD_DESC_CONFIG_DEFINE(fs_cfg_desc, "FS Configuration");
USBD_DESC_CONFIG_DEFINE(hs_cfg_desc, "HS Configuration");
USBD_CONFIGURATION_DEFINE(fs_config, 0x80, 100, &fs_cfg_desc);
USBD_CONFIGURATION_DEFINE(hs_config, 0x80, 100, &hs_cfg_desc);

int disk_init(struct disk_info *) {
    printk("Initializing disk\n");
    return 0;
}

// Who may write decides the status the mass-storage class sees before
// every write: no drive, read-only (Python owns it), or the lock, which
// this side takes once and keeps.
int disk_status(struct disk_info *) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        printk("Status: No media\n");
        return DISK_STATUS_NOMEDIA;
    }
    if (!filesystem_is_writable_by_usb(vfs)) {
        printk("Status: Read-only\n");
        return DISK_STATUS_WR_PROTECT;
    }
    if (locked) {
        return DISK_STATUS_OK;
    }
    port_flash_lock();
    bool took = blockdev_lock(vfs);
    port_flash_unlock();
    if (took) {
        locked = true;
        return DISK_STATUS_OK;
    }
    printk("Status: Locked\n");
    return DISK_STATUS_WR_PROTECT;
}

uint32_t drive_block_count(fs_user_mount_t *vfs) {
    int32_t count = 0;
    if (!tv_vfs_blockdev_ioctl(vfs, BDEV_OP_BLOCK_COUNT, 0, &count) || count < 0) {
        return 0;
    }
    return static_cast<uint32_t>(count);
}

int disk_read(struct disk_info *, uint8_t *buf, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        return -EIO;
    }
    uint32_t blocks = drive_block_count(vfs);
    if (first > blocks || count > blocks - first) {
        return -EIO;
    }
    return tv_vfs_blockdev_read(vfs, buf, first, count) == 0 ? 0 : -EIO;
}

// The FAT library keeps one sector of the volume in its window; a host
// write over that sector would leave the window stale, so the written bytes
// are copied into it. (Python does not write while the host may, so the
// window holds no unwritten data of its own then.)
void refresh_fat_window(fs_user_mount_t *vfs, const uint8_t *buf, uint32_t first, uint32_t count) {
    FATFS *fs = &vfs->fatfs;
    LBA_t win = fs->winsect;
    if (fs->fs_type != 0 && win != 0 && win >= first && win - first < count) {
        memcpy(fs->win, buf + (win - first) * 512u, 512);
    }
}

int disk_write(struct disk_info *, const uint8_t *buf, uint32_t first, uint32_t count) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    if (vfs == nullptr) {
        return -EIO;
    }
    uint32_t blocks = drive_block_count(vfs);
    if (first > blocks || count > blocks - first) {
        return -EIO;
    }
    autoreload_suspend(AUTORELOAD_SUSPEND_USB);
    port_flash_lock();
    int err = tv_vfs_blockdev_write(vfs, buf, first, count);
    if (err == 0) {
        refresh_fat_window(vfs, buf, first, count);
    }
    port_flash_unlock();
    if (vfs->fatfs.fs_type == 0 || first + count > vfs->fatfs.fatbase) {
        content_write = true;
    }
    return err == 0 ? 0 : -EIO;
}

int disk_ioctl(struct disk_info *, uint8_t cmd, void *buff) {
    fs_user_mount_t *vfs = filesystem_ferrolite();
    switch (cmd) {
    case DISK_IOCTL_GET_SECTOR_COUNT:
        *static_cast<uint32_t *>(buff) = vfs != nullptr ? drive_block_count(vfs) : 0;
        return 0;
    case DISK_IOCTL_GET_SECTOR_SIZE:
        *static_cast<uint32_t *>(buff) = 512;
        return 0;
    case DISK_IOCTL_CTRL_SYNC: {
        int32_t unused = 0;
        if (vfs != nullptr) {
            tv_vfs_blockdev_ioctl(vfs, BDEV_OP_SYNC, 0, &unused);
        }
        autoreload_resume(AUTORELOAD_SUSPEND_USB);
        if (content_write.exchange(false)) {
            autoreload_trigger();
        }
        return 0;
    }
    default:
        printk("Unsupported disk ioctl %02x\n", cmd);
        return -ENOTSUP;
    }
}

constexpr struct disk_operations ferrolite_disk_ops = {disk_init, disk_status, disk_read, disk_write, disk_ioctl};
struct disk_info ferrolite_disk = {nullptr, "FERROLITE", &ferrolite_disk_ops, nullptr};

// A serial port object with its receive queue from the outer heap, or null.
usb_cdc_serial_obj_t *make_serial(usb_cdc_serial_obj_t *self, const struct device *dev) {
    uint8_t *buffer = static_cast<uint8_t *>(port_malloc(kSerialQueueBytes, true));
    if (buffer == nullptr) {
        return nullptr;
    }
    if (!usb_cdc_serial_construct(self, dev, buffer, kSerialQueueBytes)) {
        printk("usb: %s not ready\n", dev->name);
    }
    return self;
}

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
    bool hs = speed == USBD_SPEED_HS;
    if (!hs && usb_cdc_console_is_enabled) {
        printk("Registering Full-Speed cdc_acm class\n");
    }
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
    if ((err = usbd_register_class(ctx, "msc_0", speed, 1)) != 0) {
        printk("Failed to add register MSC class %d\n", err);
        return false;
    }
    return true;
}

} // namespace

USBD_DEFINE_MSC_LUN(ferrolite, "FERROLITE", "Zephyr", "FlashDisk", "0.00");

void usb_set_defaults(void) {
    usb_cdc_console_is_enabled = true;
    usb_cdc_data_is_enabled = false;
}

bool usb_connected(void) { return false; }

void usb_disconnect(void) {}

usb_cdc_serial_obj_t *usb_cdc_serial_get_console(void) { return console_port; }

usb_cdc_serial_obj_t *usb_cdc_serial_get_data(void) { return data_port; }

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
    console_port = usb_cdc_console_is_enabled
                       ? make_serial(&console_serial, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0)))
                       : nullptr;
    data_port = usb_cdc_data_is_enabled ? make_serial(&data_serial, DEVICE_DT_GET(DT_NODELABEL(cdc_acm_1)))
                                        : nullptr;
    if ((err = disk_access_register(&ferrolite_disk)) != 0) {
        printk("Failed to register disk access %d\n", err);
        return;
    }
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
    if (!usbd_can_detect_vbus(ctx)) {
        if (usbd_enable(ctx) != 0) {
            printk("cpusb: Failed to enable device support\n");
            return;
        }
        printk("usbd enabled\n");
    }
}
