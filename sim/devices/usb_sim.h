// Host-side view of the simulated USB device stack: what the firmware
// configured (for tests to check the descriptors), the controller's
// capabilities and bus power, and the mass-storage request path that the
// launcher's block requests (and tests) take into the registered disk.
#pragma once

#include <zephyr/usb/usbd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct UsbConfigRecord {
    bool added = false;
    uint8_t attributes = 0;
    uint8_t max_power = 0;
    std::string description;          // the configuration's string descriptor
    std::vector<std::string> classes; // in registration order
    bool triple_set = false;
    uint8_t base_class = 0, subclass = 0, protocol = 0;
};

struct UsbRecord {
    bool defined = false; // a device context was used at all
    uint16_t vid = 0, pid = 0;
    bool has_language = false;
    uint16_t language = 0;
    std::vector<std::string> strings; // "manufacturer=...", "product=...", in order added
    UsbConfigRecord full_speed, high_speed;
    bool self_powered_set = false;
    bool self_powered = false;
    bool has_callback = false;
    bool initialized = false;
    bool enabled = false;
};

// A copy of what was configured so far.
UsbRecord usb_record();
// Forgets every configuration and disables the device (tests start afresh).
void usb_reset();
// The simulated controller: its fastest speed and whether it sees bus power
// (both default to high speed without bus-power detection).
void usb_set_caps(enum usbd_speed speed, bool detects_vbus);
// Bus power arrives or goes: the stack's message callback gets
// USBD_MSG_VBUS_READY or USBD_MSG_VBUS_REMOVED on the USB thread. Waits until
// the callback has returned.
void usb_set_vbus(bool present);

// Whether the mass-storage class is serving a disk now (enabled, msc_0
// registered, a unit's disk registered and initialised), and its size.
bool msc_active(uint32_t *sector_count);

// The host's block requests, each run on the USB thread against the active
// unit's disk. Results are 0 or a negative RTOS errno: -EIO without an active
// unit, for a range beyond the disk's end or a failing disk; -EROFS for a
// write while the disk's status says write-protected or locked.
int msc_read(uint32_t first, uint32_t count, uint8_t *out);
int msc_write(uint32_t first, uint32_t count, const uint8_t *data);
int msc_sync();

// Serves the launcher's block requests arriving on the seqpacket socket `fd`
// (protocol in docs/ARCHITECTURE.md) and announces the unit when it becomes
// active or inactive.
void usb_attach_link(int fd);

// Messages on the USB link, both ways.
struct UsbLinkHeader {
    uint8_t op;       // one of the kUsbOp values
    uint8_t pad[3];
    int32_t result;   // replies: 0 or a negative RTOS errno
    uint32_t first;   // requests: the first sector
    uint32_t count;   // sectors (attach: the disk's sector count)
};
static_assert(sizeof(UsbLinkHeader) == 16);
constexpr uint8_t kUsbOpRead = 'R';   // launcher -> firmware; reply carries count * 512 bytes
constexpr uint8_t kUsbOpWrite = 'W';  // launcher -> firmware, followed by count * 512 bytes
constexpr uint8_t kUsbOpSync = 'S';   // launcher -> firmware: the host's cache synchronise
constexpr uint8_t kUsbOpReply = 'r';  // firmware -> launcher: the answer to the last request
constexpr uint8_t kUsbOpAttach = 'A'; // firmware -> launcher: a disk of `count` sectors is served
constexpr uint8_t kUsbOpDetach = 'D'; // firmware -> launcher: no disk is served any more
constexpr uint32_t kUsbSectorSize = 512;
constexpr uint32_t kUsbMaxSectors = 64; // per request

} // namespace sim
