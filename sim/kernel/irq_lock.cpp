// The one global interrupt lock. Simulated interrupt handlers hold it while
// they run, so code that takes it (with irq_lock, or through
// common_hal_mcu_disable_interrupts) excludes every handler, as disabling
// interrupts does on the board. It nests: each thread counts its own levels.
#include <zephyr/irq.h>
#include <zephyr/kernel.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "sim/kernel/kernel_core.h"

namespace sim {
namespace {

std::recursive_mutex *g_irq = new std::recursive_mutex; // leaked: outlives detached threads
thread_local unsigned t_depth = 0;
thread_local bool t_in_isr = false;

} // namespace

unsigned irq_depth() { return t_depth; }

unsigned irq_release_all() {
    unsigned held = t_depth;
    for (unsigned i = 0; i < held; i++) {
        g_irq->unlock();
    }
    t_depth = 0;
    return held;
}

void irq_restore(unsigned depth) {
    for (unsigned i = 0; i < depth; i++) {
        g_irq->lock();
    }
    t_depth = depth;
}

IsrScope::IsrScope() : key_(irq_lock()), was_in_isr_(t_in_isr) { t_in_isr = true; }

IsrScope::~IsrScope() {
    t_in_isr = was_in_isr_;
    irq_unlock(key_);
}

} // namespace sim

unsigned int irq_lock(void) {
    sim::g_irq->lock();
    return sim::t_depth++;
}

void irq_unlock(unsigned int key) {
    if (sim::t_depth == 0 || key != sim::t_depth - 1) {
        // Unbalanced use would leave every interrupt blocked for ever: stop loudly.
        std::fprintf(stderr, "irq_unlock: key %u does not match nesting level %u\n", key, sim::t_depth);
        std::abort();
    }
    sim::t_depth--;
    sim::g_irq->unlock();
}

bool k_is_in_isr(void) { return sim::t_in_isr; }
