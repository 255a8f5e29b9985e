// The USB device stack: one device context per controller, with string
// descriptors, configurations per speed, function classes registered by
// instance name ("cdc_acm_0", "cdc_acm_1", "msc_0"), the device class triple
// and a message callback for bus events. usbd_init builds the device;
// usbd_enable connects it to the bus. Results are 0 or a negative errno.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <zephyr/device.h>

enum usbd_speed {
    USBD_SPEED_FS = 1,
    USBD_SPEED_HS = 2,
};

enum usbd_str_desc_utype {
    USBD_DUT_STRING_LANG,
    USBD_DUT_STRING_MANUFACTURER,
    USBD_DUT_STRING_PRODUCT,
    USBD_DUT_STRING_CONFIG,
};

struct usbd_desc_node {
    enum usbd_str_desc_utype utype;
    const char *text; // null for the language descriptor
    uint16_t lang;    // the language descriptor's language id
};

struct usbd_config_node {
    uint8_t attributes; // bmAttributes: 0x80 bus-powered, 0x40 self-powered, 0x20 remote wake-up
    uint8_t max_power;  // in 2 mA units
    struct usbd_desc_node *desc;
};

enum usbd_msg_type {
    USBD_MSG_VBUS_READY,
    USBD_MSG_VBUS_REMOVED,
    USBD_MSG_RESUME,
    USBD_MSG_SUSPEND,
    USBD_MSG_RESET,
    USBD_MSG_CONFIGURATION,
};

struct usbd_context;

struct usbd_msg {
    enum usbd_msg_type type;
    int status;
};

typedef void (*usbd_msg_cb_t)(struct usbd_context *const ctx, const struct usbd_msg *const msg);

struct sim_usbd_state;

struct usbd_context {
    const char *name;
    const struct device *dev; // the device controller
    uint16_t vid;
    uint16_t pid;
    struct sim_usbd_state *state; // what was configured, kept by the stack
};

#define USBD_DEVICE_DEFINE(device_name, udc_dev, vid_, pid_) \
    static struct usbd_context device_name = {#device_name, (udc_dev), (vid_), (pid_), nullptr}

#define USBD_DESC_LANG_DEFINE(name) static struct usbd_desc_node name = {USBD_DUT_STRING_LANG, nullptr, 0x0409}
#define USBD_DESC_MANUFACTURER_DEFINE(name, string) \
    static struct usbd_desc_node name = {USBD_DUT_STRING_MANUFACTURER, (string), 0}
#define USBD_DESC_PRODUCT_DEFINE(name, string) \
    static struct usbd_desc_node name = {USBD_DUT_STRING_PRODUCT, (string), 0}
#define USBD_DESC_CONFIG_DEFINE(name, string) static struct usbd_desc_node name = {USBD_DUT_STRING_CONFIG, (string), 0}

#define USBD_CONFIGURATION_DEFINE(name, attrib, power, desc_node) \
    static struct usbd_config_node name = {(attrib), (power), (desc_node)}

#define USB_SCD_SELF_POWERED 0x40
#define USB_SCD_REMOTE_WAKEUP 0x20

int usbd_add_descriptor(struct usbd_context *uds_ctx, struct usbd_desc_node *dn);
int usbd_add_configuration(struct usbd_context *uds_ctx, enum usbd_speed speed, struct usbd_config_node *cfg);
// -ENOENT for a class name the stack does not have, -EALREADY when it is
// registered in that configuration already, -ENODEV without the configuration.
int usbd_register_class(struct usbd_context *uds_ctx, const char *name, enum usbd_speed speed, uint8_t cfg);
int usbd_device_set_code_triple(struct usbd_context *uds_ctx, enum usbd_speed speed, uint8_t base_class,
                                uint8_t subclass, uint8_t protocol);
int usbd_self_powered(struct usbd_context *uds_ctx, bool status);
int usbd_msg_register_cb(struct usbd_context *uds_ctx, usbd_msg_cb_t cb);
int usbd_init(struct usbd_context *uds_ctx);
int usbd_enable(struct usbd_context *uds_ctx);
int usbd_disable(struct usbd_context *uds_ctx);
// The fastest speed the controller supports.
enum usbd_speed usbd_caps_speed(struct usbd_context *uds_ctx);
bool usbd_can_detect_vbus(struct usbd_context *uds_ctx);

// A mass-storage logical unit backed by the disk named `disk_name`; the
// stack's msc_0 class serves the units defined in the program.
struct usbd_msc_lun {
    const char *disk;
    const char *vendor;
    const char *product;
    const char *revision;
};

// Each unit's record and a pointer to it in the section the stack scans, so
// units need no start-up code.
#define USBD_DEFINE_MSC_LUN(id, disk_name, t10_vendor, t10_product, t10_revision)                        \
    constinit const struct usbd_msc_lun sim_msc_lun_##id = {(disk_name), (t10_vendor), (t10_product),    \
                                                            (t10_revision)};                             \
    __attribute__((section("sim_msc_luns"), used)) constinit const struct usbd_msc_lun *const sim_msc_lun_ptr_##id = \
        &sim_msc_lun_##id
