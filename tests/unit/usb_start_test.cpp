// The USB start on the simulated device stack: the string descriptors, one
// configuration per speed with the enabled serial classes and the
// mass-storage class, the device class triple, and the device enabled at
// once on a controller that cannot see bus power, or by the bus-power
// messages on one that can.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ports/zephyr-fl/supervisor/usb_disk.h"
#include "shared-bindings/usb_cdc/Serial.h"
#include "sim/devices/usb_sim.h"
#include "supervisor/usb.h"

namespace {

// The tests call usb_init() and then compare what the simulated stack recorded, read through
// sim::usb_record(), with the expected descriptors and state. The simulator, the disk registration
// and the serial enable flags are global, so the fixture resets them both before and after a test.
// A test that wants other capabilities or other serial ports sets them before usb_init().
class UsbStart : public ::testing::Test {
protected:
    void SetUp() override {
        sim::usb_reset();
        usb_disk_unregister_for_tests();
        usb_set_defaults();
    }
    void TearDown() override {
        sim::usb_reset();
        // SetUp chooses no capabilities, so this puts back high speed without bus-power detection,
        // which the default test expects whatever ran before it.
        sim::usb_set_caps(USBD_SPEED_HS, false);
        usb_disk_unregister_for_tests();
        usb_reset_for_tests();
        usb_set_defaults();
    }
};

TEST_F(UsbStart, TheDefaultStartHasTheConsoleAndTheDriveAtBothSpeeds) {
    usb_init();
    sim::UsbRecord r = sim::usb_record();
    EXPECT_TRUE(r.has_language);
    EXPECT_EQ(r.language, 0x0409);
    EXPECT_EQ(r.strings, (std::vector<std::string>{"manufacturer=Nordic Semiconductor", "product=nRF54H20 DK"}));
    for (const sim::UsbConfigRecord *c : {&r.high_speed, &r.full_speed}) {
        EXPECT_TRUE(c->added);
        // The self-powered bit (0x40) is clear here, in agreement with self_powered being false
        // below.
        EXPECT_EQ(c->attributes, 0x80);
        EXPECT_EQ(c->max_power, 100);
        EXPECT_EQ(c->classes, (std::vector<std::string>{"cdc_acm_0", "msc_0"}));
        EXPECT_TRUE(c->triple_set);
        EXPECT_EQ(c->base_class, 0xEF);
        EXPECT_EQ(c->subclass, 0x02);
        EXPECT_EQ(c->protocol, 0x01);
    }
    EXPECT_EQ(r.high_speed.description, "HS Configuration");
    EXPECT_EQ(r.full_speed.description, "FS Configuration");
    EXPECT_TRUE(r.self_powered_set);
    EXPECT_FALSE(r.self_powered);
    EXPECT_TRUE(r.has_callback);
    EXPECT_TRUE(r.initialized);
    EXPECT_TRUE(r.enabled) << "no bus-power detection: enabled at once";
    EXPECT_NE(usb_cdc_serial_get_console(), nullptr);
    EXPECT_EQ(usb_cdc_serial_get_data(), nullptr);
}

TEST_F(UsbStart, BootPysWishesChooseTheSerialPorts) {
    usb_cdc_console_is_enabled = false;
    usb_cdc_data_is_enabled = true;
    sim::usb_set_caps(USBD_SPEED_FS, false);
    usb_init();
    sim::UsbRecord r = sim::usb_record();
    EXPECT_FALSE(r.high_speed.added) << "a full-speed controller gets no high-speed configuration";
    // The data port keeps instance number 1 although instance 0 is absent: leaving out the console
    // does not shift the numbering.
    EXPECT_EQ(r.full_speed.classes, (std::vector<std::string>{"cdc_acm_1", "msc_0"}));
    EXPECT_EQ(usb_cdc_serial_get_console(), nullptr);
    EXPECT_NE(usb_cdc_serial_get_data(), nullptr);
}

TEST_F(UsbStart, WithBusPowerDetectionTheMessagesEnableAndDisable) {
    sim::usb_set_caps(USBD_SPEED_HS, true);
    usb_init();
    // The record is fetched anew after each step, because the enabled flag changes with the
    // bus-power messages.
    EXPECT_FALSE(sim::usb_record().enabled);
    sim::usb_set_vbus(true);
    EXPECT_TRUE(sim::usb_record().enabled);
    sim::usb_set_vbus(false);
    EXPECT_FALSE(sim::usb_record().enabled);
}

} // namespace
