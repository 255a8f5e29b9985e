// The simulated USB device stack records what the firmware configures, in
// order, and refuses what a real stack refuses; bus-power messages reach the
// callback on the USB thread, which may enable the device from there.
#include <gtest/gtest.h>

#include <zephyr/kernel.h>
#include <zephyr/sys/errno_values.h>
#include <zephyr/usb/usbd.h>

#include <atomic>
#include <thread>

#include "sim/devices/usb_sim.h"
#include "tests/unit/usb_test_disk.h"

namespace {

// The tests make the firmware's device calls and compare the results with the snapshot that
// sim::usb_record returns. A device takes descriptors, configurations and classes first, then
// init, then enable; the second test makes calls too early, twice, too late or with bad arguments.
// In the third, sim::usb_set_vbus raises a bus-power message and the registered callback does the
// enabling and disabling, which decides whether the mass-storage disk is active. The device and
// its descriptors are shared by all three tests, so the fixture resets the simulation before and
// after each.
USBD_DEVICE_DEFINE(test_usbd, DEVICE_DT_GET(DT_NODELABEL(usbhs)), 0x2fe3, 0x0100);
USBD_DESC_LANG_DEFINE(test_lang);
USBD_DESC_MANUFACTURER_DEFINE(test_mfr, "Nordic Semiconductor");
USBD_DESC_PRODUCT_DEFINE(test_product, "nRF54H20 DK");
USBD_DESC_CONFIG_DEFINE(fs_cfg_desc, "FS Configuration");
USBD_DESC_CONFIG_DEFINE(hs_cfg_desc, "HS Configuration");
USBD_CONFIGURATION_DEFINE(fs_config, 0x80, 100, &fs_cfg_desc);
USBD_CONFIGURATION_DEFINE(hs_config, 0x80, 100, &hs_cfg_desc);

class UsbStack : public ::testing::Test {
protected:
    void SetUp() override { sim::usb_reset(); }
    void TearDown() override { sim::usb_reset(); }
};

TEST_F(UsbStack, RecordsTheWholeConfigurationInOrder) {
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_lang), 0);
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_mfr), 0);
    ASSERT_EQ(usbd_add_descriptor(&test_usbd, &test_product), 0);
    // High speed is what the simulation offers after a reset; the high-speed calls below would get
    // ENOTSUP otherwise.
    ASSERT_EQ(usbd_caps_speed(&test_usbd), USBD_SPEED_HS);
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_HS, &hs_config), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_HS, 1), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_HS, 1), 0);
    ASSERT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_HS, 0xEF, 0x02, 0x01), 0);
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &fs_config), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), 0);
    // Only full speed gets a second serial class, so the lists compared below show that classes
    // are kept per speed.
    ASSERT_EQ(usbd_register_class(&test_usbd, "cdc_acm_1", USBD_SPEED_FS, 1), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
    ASSERT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_FS, 0xEF, 0x02, 0x01), 0);
    ASSERT_EQ(usbd_self_powered(&test_usbd, false), 0);
    // An empty callback is enough, since this test raises no bus-power message and checks only
    // that one was registered.
    ASSERT_EQ(usbd_msg_register_cb(&test_usbd, [](usbd_context *const, const usbd_msg *const) {}), 0);
    ASSERT_EQ(usbd_init(&test_usbd), 0);
    // Without bus-power detection no message would prompt the enabling, so the test enables the
    // device itself.
    EXPECT_FALSE(usbd_can_detect_vbus(&test_usbd));
    ASSERT_EQ(usbd_enable(&test_usbd), 0);

    // A copy taken now: the disable at the end shows only in a fresh call to usb_record.
    sim::UsbRecord r = sim::usb_record();
    EXPECT_EQ(r.vid, 0x2fe3);
    EXPECT_EQ(r.pid, 0x0100);
    EXPECT_TRUE(r.has_language);
    // test_lang was defined without a code; 0x0409, US English, comes from the macro.
    EXPECT_EQ(r.language, 0x0409);
    EXPECT_EQ(r.strings, (std::vector<std::string>{"manufacturer=Nordic Semiconductor", "product=nRF54H20 DK"}));
    EXPECT_EQ(r.high_speed.description, "HS Configuration");
    EXPECT_EQ(r.full_speed.description, "FS Configuration");
    for (const sim::UsbConfigRecord *c : {&r.high_speed, &r.full_speed}) {
        EXPECT_EQ(c->attributes, 0x80);
        EXPECT_EQ(c->max_power, 100);
        EXPECT_TRUE(c->triple_set);
        EXPECT_EQ(c->base_class, 0xEF);
        EXPECT_EQ(c->subclass, 0x02);
        EXPECT_EQ(c->protocol, 0x01);
    }
    EXPECT_EQ(r.high_speed.classes, (std::vector<std::string>{"cdc_acm_0", "msc_0"}));
    EXPECT_EQ(r.full_speed.classes, (std::vector<std::string>{"cdc_acm_0", "cdc_acm_1", "msc_0"}));
    // Two fields, because a value set to false must differ from one never set.
    EXPECT_TRUE(r.self_powered_set);
    EXPECT_FALSE(r.self_powered);
    EXPECT_TRUE(r.has_callback);
    EXPECT_TRUE(r.initialized);
    EXPECT_TRUE(r.enabled);

    ASSERT_EQ(usbd_disable(&test_usbd), 0);
    EXPECT_FALSE(sim::usb_record().enabled);
}

TEST_F(UsbStack, RefusesWhatTheStackCannotDo) {
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), -RTOS_ENODEV) << "no configuration yet";
    EXPECT_EQ(usbd_init(&test_usbd), -RTOS_EINVAL) << "a device needs a configuration";
    EXPECT_EQ(usbd_enable(&test_usbd), -RTOS_EPERM) << "enable before init";
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &fs_config), 0);
    EXPECT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &fs_config), -RTOS_EALREADY);
    EXPECT_EQ(usbd_register_class(&test_usbd, "hid_0", USBD_SPEED_FS, 1), -RTOS_ENOENT);
    EXPECT_EQ(usbd_register_class(&test_usbd, nullptr, USBD_SPEED_FS, 1), -RTOS_EINVAL);
    // The last argument selects the configuration. Full speed has only number 1, so 2 fails like a
    // missing configuration.
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 2), -RTOS_ENODEV);
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
    EXPECT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), -RTOS_EALREADY);
    EXPECT_EQ(usbd_add_descriptor(&test_usbd, &test_lang), 0);
    EXPECT_EQ(usbd_add_descriptor(&test_usbd, &test_lang), -RTOS_EALREADY);
    EXPECT_EQ(usbd_add_descriptor(&test_usbd, nullptr), -RTOS_EINVAL);
    EXPECT_EQ(usbd_add_descriptor(nullptr, &test_mfr), -RTOS_EINVAL);

    // From here the controller offers full speed only, so the high-speed calls are refused
    // although hs_config itself is valid.
    sim::usb_set_caps(USBD_SPEED_FS, false);
    EXPECT_EQ(usbd_caps_speed(&test_usbd), USBD_SPEED_FS);
    EXPECT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_HS, &hs_config), -RTOS_ENOTSUP);
    EXPECT_EQ(usbd_device_set_code_triple(&test_usbd, USBD_SPEED_HS, 0xEF, 2, 1), -RTOS_ENOTSUP);

    ASSERT_EQ(usbd_init(&test_usbd), 0);
    EXPECT_EQ(usbd_init(&test_usbd), -RTOS_EALREADY);
    // This class and the descriptor below have not been added before, so it is the finished init
    // that refuses them, not a duplicate.
    EXPECT_EQ(usbd_register_class(&test_usbd, "cdc_acm_0", USBD_SPEED_FS, 1), -RTOS_EBUSY) << "after init";
    EXPECT_EQ(usbd_add_descriptor(&test_usbd, &test_mfr), -RTOS_EBUSY) << "after init";
    // Initialised but not yet enabled: the device already is in the state that disable asks for.
    EXPECT_EQ(usbd_disable(&test_usbd), -RTOS_EALREADY);
    ASSERT_EQ(usbd_enable(&test_usbd), 0);
    EXPECT_EQ(usbd_enable(&test_usbd), -RTOS_EALREADY);
    // Nothing refused above was recorded.
    sim::UsbRecord r = sim::usb_record();
    EXPECT_EQ(r.full_speed.classes, (std::vector<std::string>{"msc_0"}));
    EXPECT_FALSE(r.high_speed.added);
    // test_lang was accepted, but the language is recorded apart from the strings.
    EXPECT_TRUE(r.strings.empty());
}

// The callback is a plain function and can capture nothing, so it reports through these globals.
// The fixture does not clear them; the expected counts of 1 hold because a single test registers
// bus_handler.
std::atomic<int> vbus_ready{0};
std::atomic<int> vbus_removed{0};
std::atomic<bool> callback_in_isr{false};
std::thread::id callback_thread;

// As the firmware's handler does: enable on bus power, disable when it goes.
void bus_handler(usbd_context *const ctx, const usbd_msg *const msg) {
    // The flag sticks: one call in interrupt context keeps it true whatever later calls find.
    callback_in_isr = callback_in_isr || k_is_in_isr();
    callback_thread = std::this_thread::get_id();
    if (msg->type == USBD_MSG_VBUS_READY) {
        vbus_ready++;
        EXPECT_EQ(usbd_enable(ctx), 0);
    } else if (msg->type == USBD_MSG_VBUS_REMOVED) {
        vbus_removed++;
        EXPECT_EQ(usbd_disable(ctx), 0);
    }
}

TEST_F(UsbStack, BusPowerMessagesEnableAndDisableFromTheUsbThread) {
    TestDisk disk("TESTDISK", 64);
    ASSERT_EQ(disk_access_register(&disk.info), 0);
    // Switches bus-power detection on, which is off after a reset.
    sim::usb_set_caps(USBD_SPEED_HS, true);
    ASSERT_TRUE(usbd_can_detect_vbus(&test_usbd));
    ASSERT_EQ(usbd_add_configuration(&test_usbd, USBD_SPEED_FS, &fs_config), 0);
    ASSERT_EQ(usbd_register_class(&test_usbd, "msc_0", USBD_SPEED_FS, 1), 0);
    ASSERT_EQ(usbd_msg_register_cb(&test_usbd, bus_handler), 0);
    ASSERT_EQ(usbd_init(&test_usbd), 0);
    EXPECT_FALSE(sim::msc_active(nullptr)) << "no bus power yet";

    // The count is read straight after this call, so the test relies on it returning only once the
    // callback has run.
    sim::usb_set_vbus(true);
    EXPECT_EQ(vbus_ready, 1);
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    EXPECT_FALSE(callback_in_isr);
    uint32_t sectors = 0;
    EXPECT_TRUE(sim::msc_active(&sectors));
    EXPECT_EQ(sectors, 64u);
    // By the time the disk is active it has been initialised, and only once.
    EXPECT_EQ(disk.inits, 1);

    sim::usb_set_vbus(false);
    EXPECT_EQ(vbus_removed, 1);
    EXPECT_FALSE(sim::msc_active(nullptr));
    EXPECT_FALSE(sim::usb_record().enabled);
    // Done here and not left to TearDown, because the disk is local: the stack has to let go of it
    // before it is unregistered and destroyed.
    sim::usb_reset();
    disk_access_unregister(&disk.info);
}

} // namespace

// The unit the tests' mass-storage class serves.
USBD_DEFINE_MSC_LUN(test_unit, "TESTDISK", "Zephyr", "FlashDisk", "0.00");
