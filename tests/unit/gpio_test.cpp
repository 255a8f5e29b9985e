// Simulated GPIO: levels from outputs, outside drivers and pulls, logical
// inversion, edge interrupts in interrupt context, and the change trace.
#include <gtest/gtest.h>

#include <zephyr/drivers/gpio.h>
#include <zephyr/kernel.h>
#include <zephyr/sys/errno.h>

#include <chrono>
#include <thread>

#include "sim/devices/gpio_sim.h"

namespace {

// These tests drive the simulated ports through the ordinary Zephyr GPIO calls and use the sim::
// functions as the outside world: gpio_drive plays an external circuit, gpio_trace reports what
// the outputs did. Port state and trace belong to the simulator rather than to a test object, so
// the fixture resets both before each test. The interrupt test also shares the global probe, which
// its handler fills and the test body reads back.
const struct device *const gpio9 = DEVICE_DT_GET(DT_NODELABEL(gpio9));
const struct device *const gpio0 = DEVICE_DT_GET(DT_NODELABEL(gpio0));

class Gpio : public ::testing::Test {
protected:
    // Clearing the trace comes after the reset, so a test starts with an empty trace whatever the
    // reset does to the pins.
    void SetUp() override {
        sim::gpio_reset_all();
        sim::gpio_trace_clear();
    }
};

TEST_F(Gpio, OutputChangesAreTracedWithTimestamps) {
    // Configuring the pin low must add no entry itself: the two entries expected below are the
    // later 0 to 1 and 1 to 0 changes.
    ASSERT_EQ(gpio_pin_configure(gpio9, 0, GPIO_OUTPUT_LOW), 0);
    ASSERT_EQ(gpio_pin_set(gpio9, 0, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(gpio_pin_set(gpio9, 0, 1), 0); // no change, no entry
    ASSERT_EQ(gpio_pin_set(gpio9, 0, 0), 0);
    std::vector<sim::GpioChange> trace = sim::gpio_trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].port, gpio9);
    EXPECT_EQ(trace[0].pin, 0);
    EXPECT_EQ(trace[0].level, 1);
    EXPECT_EQ(trace[1].level, 0);
    // The 20 ms sleep gets 1 ms of tolerance, and no upper bound because a busy host may sleep
    // longer.
    EXPECT_GE(trace[1].time_us - trace[0].time_us, 19000);
    EXPECT_EQ(gpio_pin_get(gpio9, 0), 0);
}

TEST_F(Gpio, InputsFollowOutsideDriversThenPulls) {
    ASSERT_EQ(gpio_pin_configure(gpio0, 8, GPIO_INPUT | GPIO_PULL_UP), 0);
    EXPECT_EQ(gpio_pin_get(gpio0, 8), 1);
    sim::gpio_drive(gpio0, 8, 0);
    EXPECT_EQ(gpio_pin_get(gpio0, 8), 0);
    // A level of -1 releases the line, so the pull-up decides again.
    sim::gpio_drive(gpio0, 8, -1);
    EXPECT_EQ(gpio_pin_get(gpio0, 8), 1);
    ASSERT_EQ(gpio_pin_configure(gpio0, 8, GPIO_INPUT | GPIO_PULL_DOWN), 0);
    EXPECT_EQ(gpio_pin_get(gpio0, 8), 0);
    ASSERT_EQ(gpio_pin_configure(gpio0, 9, GPIO_INPUT | GPIO_PULL_UP | GPIO_ACTIVE_LOW), 0);
    EXPECT_EQ(gpio_pin_get(gpio0, 9), 0) << "logical level of a pulled-up active-low button";
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 9), 1);
    gpio_port_value_t port = 0;
    ASSERT_EQ(gpio_port_get_raw(gpio0, &port), 0);
    // The raw port value ignores GPIO_ACTIVE_LOW: pin 9 counts as 1 although its logical level is
    // 0, while pin 8 is pulled down and adds nothing.
    EXPECT_EQ(port, BIT(9));
}

TEST_F(Gpio, OpenDrainDrivesLowOnly) {
    // GPIO_INPUT is combined with the output so that the line's real level can be read back, not
    // just the value last set.
    ASSERT_EQ(gpio_pin_configure(gpio0, 3, GPIO_OUTPUT_HIGH | GPIO_OPEN_DRAIN | GPIO_PULL_UP | GPIO_INPUT), 0);
    sim::gpio_drive(gpio0, 3, 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 3), 0) << "a released line follows the outside driver";
    sim::gpio_drive(gpio0, 3, -1);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 3), 1);
    gpio_pin_set_raw(gpio0, 3, 0);
    EXPECT_EQ(gpio_pin_get_raw(gpio0, 3), 0);
}

TEST_F(Gpio, RejectsBadArguments) {
    // Pins run from 0 to 31, so 32 is the first invalid number.
    EXPECT_EQ(gpio_pin_configure(gpio0, 32, GPIO_INPUT), -EINVAL);
    EXPECT_EQ(gpio_pin_configure(gpio0, 1, GPIO_INPUT | GPIO_PULL_UP | GPIO_PULL_DOWN), -EINVAL);
    EXPECT_EQ(gpio_pin_interrupt_configure(gpio0, 1, GPIO_INT_LEVEL_HIGH), -ENOTSUP);
    EXPECT_EQ(gpio_pin_get(DEVICE_DT_GET(DT_NODELABEL(cdc_acm_0)), 0), -ENODEV);
    struct gpio_callback cb;
    gpio_init_callback(&cb, nullptr, 0);
    EXPECT_EQ(gpio_remove_callback(gpio0, &cb), -EINVAL);
}

struct EdgeProbe {
    struct gpio_callback cb;
    int calls = 0;
    gpio_port_pins_t pins = 0;
    bool in_isr = false;
};
// The handler is a captureless lambda passed as a plain function pointer, so it can report only
// through a global.
EdgeProbe probe;

TEST_F(Gpio, EdgesMatchingTheInterruptConfigurationCallTheCallbacksInInterruptContext) {
    // This must precede gpio_init_callback, since the assignment overwrites cb as well as the
    // counters.
    probe = EdgeProbe{};
    ASSERT_EQ(gpio_pin_configure(gpio0, 10, GPIO_INPUT | GPIO_PULL_UP), 0);
    gpio_init_callback(&probe.cb, [](const struct device *, struct gpio_callback *, gpio_port_pins_t pins) {
        probe.calls++;
        probe.pins = pins;
        probe.in_isr = k_is_in_isr();
    }, BIT(10));
    ASSERT_EQ(gpio_add_callback(gpio0, &probe.cb), 0);
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio0, 10, GPIO_INT_EDGE_FALLING), 0);
    // The count is checked with no wait, so the handler has to run before gpio_drive returns.
    sim::gpio_drive(gpio0, 10, 0); // falling
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.pins, BIT(10));
    EXPECT_TRUE(probe.in_isr);
    sim::gpio_drive(gpio0, 10, 1); // rising: not configured
    EXPECT_EQ(probe.calls, 1);
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio0, 10, GPIO_INT_EDGE_BOTH), 0);
    sim::gpio_drive(gpio0, 10, 0);
    sim::gpio_drive(gpio0, 10, 1);
    // One earlier call plus a falling and a rising edge makes 3.
    EXPECT_EQ(probe.calls, 3);
    ASSERT_EQ(gpio_pin_interrupt_configure(gpio0, 10, GPIO_INT_DISABLE), 0);
    sim::gpio_drive(gpio0, 10, 0);
    EXPECT_EQ(probe.calls, 3);
    ASSERT_EQ(gpio_remove_callback(gpio0, &probe.cb), 0);
    EXPECT_FALSE(k_is_in_isr());
}

} // namespace
